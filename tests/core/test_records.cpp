// The record list and the driver error stack both satellites keep.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vsCoreLog.h"
#include "vsRecords.h"

namespace vs::core {

// Both functions are defined here, so the test needs no real log: the switch answers off and the
// sink drops its text.
bool module_log_on() { return false; }
void module_log(std::uint32_t, const std::string&) {}

}  // namespace vs::core

namespace {

constexpr std::uint16_t kId = 0x2A;

TEST(Records, AppendedRecordsKeepTheirOrderIndexAndHandle) {
    vs::core::RecordList list;
    EXPECT_EQ(list.at(0), nullptr);
    VSInterface* made[3] = {};
    for (VSInterface*& r : made) {
        r = list.append(kId);
        ASSERT_NE(r, nullptr);
        // Checked before the next append, when the new record is still the tail; the loop below
        // sees the links filled in.
        EXPECT_EQ(r->Next, nullptr) << "appended at the end";
    }
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.first(), made[0]);
    for (std::int32_t i = 0; i < 3; ++i) {
        VSInterface* r = made[i];
        EXPECT_EQ(list.at(i), r);
        EXPECT_EQ(r->Index, i);
        EXPECT_EQ(r->Handle & 0xFFFFu, kId);
        // The low 16 bits carry the id and the next 8 the position, so the record at index 2 has
        // 0x02002A in its lower 24 bits. The top byte is left unchecked.
        EXPECT_EQ((r->Handle >> 16) & 0xFFu, static_cast<std::uint32_t>(i));
        EXPECT_EQ(list.find(r->Handle), r);
        if (i < 2) {
            EXPECT_EQ(r->Next, made[i + 1]);
        }
    }
    EXPECT_EQ(list.at(-1), nullptr);
    EXPECT_EQ(list.at(3), nullptr);
    // Flipping only the upper half keeps the id 0x2A intact, so a lookup that compared the id
    // alone would wrongly find a record here.
    EXPECT_EQ(list.find(made[0]->Handle ^ 0xFFFF0000u), nullptr);

    list.clear();  // the sanitizers see a record left behind
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.at(0), nullptr);
    ASSERT_NE(list.append(kId), nullptr);
    EXPECT_EQ(list.at(0)->Index, 0) << "positions start again after clear";
    list.clear();
}

TEST(Records, ErrorStackGivesTheLatestTextFirstAndDropsEmptyOnes) {
    vs::core::ErrorStack errors;
    EXPECT_EQ(errors.pop(), nullptr);
    errors.push("first");
    // Neither a null nor an empty text takes a slot, which is why four pushes leave a count of 2.
    errors.push(nullptr);
    errors.push("");
    errors.push("second");
    EXPECT_EQ(errors.count(), 2u);
    const char* latest = errors.pop();
    ASSERT_NE(latest, nullptr);
    EXPECT_STREQ(latest, "second");
    // Pushing while the popped pointer is still held shows that the returned text does not live in
    // storage a push may reuse.
    errors.push("third");
    EXPECT_STREQ(latest, "second") << "a popped text stays valid until the next pop";
    EXPECT_STREQ(errors.pop(), "third");
    EXPECT_STREQ(errors.pop(), "first");
    EXPECT_EQ(errors.pop(), nullptr);
    errors.push("left");
    errors.clear();
    EXPECT_EQ(errors.count(), 0u);
    EXPECT_EQ(errors.pop(), nullptr);
}

}  // namespace
