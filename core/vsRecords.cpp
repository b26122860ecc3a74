/*
 * Keeps records in a singly linked list that owns them. append() adds at the tail and numbers each
 * record by its position, which at() relies on, and clear() frees them all and restarts the
 * numbering.
 */
#include "vsRecords.h"

#include "vsHandles.h"

namespace vs::core {

VSInterface* RecordList::append(std::uint16_t satellite_id) {
    VSInterface* r = NewVSInterface(nullptr);
    if (!r) return nullptr;
    VSInterface** tail = &first_;
    while (*tail) tail = &(*tail)->Next;
    *tail = r;
    mod_vs_hnd_generate(satellite_id, r, static_cast<std::uint32_t>(count_));
    r->Index = static_cast<std::int16_t>(count_);
    ++count_;
    return r;
}

VSInterface* RecordList::at(std::int32_t index) const {
    if (index < 0 || index >= count_) return nullptr;
    VSInterface* r = first_;
    while (r && index-- > 0) r = r->Next;
    return r;
}

VSInterface* RecordList::find(std::uint32_t handle) const {
    for (VSInterface* r = first_; r; r = r->Next)
        if (r->Handle == handle) return r;
    return nullptr;
}

void RecordList::clear() {
    while (VSInterface* r = first_) {
        // Next must be read before the record is freed.
        first_ = r->Next;
        FreeVSInterface(r);
    }
    count_ = 0;
}

}  // namespace vs::core
