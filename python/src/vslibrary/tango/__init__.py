"""The Tango device server ``VsMonochromator``, in three parts.

- ``executor``: ``LibraryWorker``, the thread that owns vsLibrary and pumps its messages;
- ``instrument``: ``Monochromator``, the instrument's state machine and scan sequencer, free of Tango;
- ``device``: ``VsMonochromator``, the Tango device over them, and ``main``.

Only ``device`` needs PyTango. Start the server as ``VsMonochromator <instance>``
or ``python3 -m vslibrary.tango_server <instance>``; see docs/tango.md.
"""
