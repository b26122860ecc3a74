"""The library's fixed ranges, as ``vsLibrary.h`` defines them; a test compares them with the header."""

MIN_WAVELENGTH = 10.0
"""VS_MIN_WAVELENGTH: the shortest wavelength (nm) any conversion takes."""
MAX_WAVELENGTH = 10000.0
"""VS_MAX_WAVELENGTH: the longest wavelength (nm) any conversion takes."""
MIN_GRATING_LINES = 100
"""VS_MIN_GRATING_LINES: the fewest grating lines per mm ``vs_Set_Grating_Lines`` accepts."""
MAX_GRATING_LINES = 10000
"""VS_MAX_GRATING_LINES: the most grating lines per mm ``vs_Set_Grating_Lines`` accepts."""
