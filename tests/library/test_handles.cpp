// Interface records and handles.
#include <gtest/gtest.h>

#include <cstring>

#include "vsHandles.h"

namespace {

TEST(Handles, BytesAreRandomIndexAndSatelliteId) {
    // The first argument fills the low 16 bits, the second the next byte and the third the top
    // byte: 0xAB, 0x03 and 0x0001 make 0xAB030001.
    const std::uint32_t handle = vs::core::make_handle(1, 3, 0xAB);
    EXPECT_EQ(handle, 0xAB030001u);
    // The largest index and id fill their own bits without spilling into the top byte.
    EXPECT_EQ(vs::core::make_handle(0xFFFF, 255, 0), 0x00FFFFFFu);
}

TEST(Handles, GenerateKeepsIndexAndIdAndDrawsTheTopByte) {
    VSInterface* record = NewVSInterface(nullptr);
    vs::core::seed_random(12345);
    bool top_bytes[256] = {};
    for (int i = 0; i < 2000; ++i) {
        mod_vs_hnd_generate(2, record, 7);
        EXPECT_EQ(record->Handle & 0x00FFFFFFu, 0x00070002u);
        top_bytes[record->Handle >> 24] = true;
    }
    int distinct = 0;
    for (bool seen : top_bytes) distinct += seen;
    // With 2000 even draws a given byte value is missed with a chance of about 0.0004, so nearly
    // all 256 should turn up and 200 leaves a wide margin.
    EXPECT_GT(distinct, 200) << "the top byte spreads over 0-255";
    mod_vs_hnd_generate(2, nullptr, 0);  // reported, not a crash
    FreeVSInterface(record);
}

TEST(Records, NewFromNullIsAllZero) {
    VSInterface* record = NewVSInterface(nullptr);
    unsigned char zero[sizeof(VSInterface)] = {};
    // Comparing raw memory includes any padding, so the whole block has to be zero.
    EXPECT_EQ(std::memcmp(record, zero, sizeof zero), 0);
    FreeVSInterface(record);
}

TEST(Records, CopyEqualsSourceButForNextAndItsOwnName) {
    VSInterface* source = NewVSInterface(nullptr);
    auto* bytes = reinterpret_cast<unsigned char*>(source);
    // The pattern runs 1, 8, 15 and so on modulo 256 and repeats only after 256 bytes, so a
    // skipped or shifted field shows up.
    for (std::size_t i = 0; i < sizeof(VSInterface); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    source->Next = source;
    // The pattern has left a meaningless pointer in Name. It must be null before SetInterfaceName,
    // which releases the old block when it replaces a name.
    source->Name = nullptr;
    SetInterfaceName(source, "Velospec 1200");

    VSInterface* copy = NewVSInterface(source);
    EXPECT_EQ(copy->Next, nullptr);
    ASSERT_NE(copy->Name, source->Name);
    EXPECT_STREQ(copy->Name, "Velospec 1200");
    VSInterface expected;
    std::memcpy(&expected, source, sizeof expected);
    // Next and Name are the two permitted differences. Once they are patched, the comparison
    // catches a change in any other byte.
    expected.Next = nullptr;
    expected.Name = copy->Name;
    EXPECT_EQ(std::memcmp(&expected, copy, sizeof expected), 0);

    // Freeing the copy first proves that the source's name lives in a block of its own.
    FreeVSInterface(copy);
    EXPECT_STREQ(source->Name, "Velospec 1200");
    FreeVSInterface(source);
}

TEST(Records, NamesAreOwnBlocksReplacedOnRename) {
    VSInterface* record = NewVSInterface(nullptr);
    SetInterfaceName(record, "");
    ASSERT_NE(record->Name, nullptr);
    EXPECT_EQ(record->Name[0], '\0');
    SetInterfaceName(record, "first");
    SetInterfaceName(record, "second");
    EXPECT_STREQ(record->Name, "second");
    FreeVSInterface(record);  // the sanitizer run catches a leaked first block
}

}  // namespace

namespace {

// Code built separately that shares these records relies on the byte positions, so moving a field
// or changing its width must fail here.
TEST(Records, FieldsSitAtTheirContractOffsetsInLittleEndian) {
    VSInterface* record = NewVSInterface(nullptr);
    record->Handle = 0xAB030001u;
    record->Open = 1;
    record->Index = -2;
    record->Calibration.Lines = 0x04B0;  // 1200
    record->Calibration.InSlitDriven = 1;
    record->ShutGrateWithBothSlits = 1;
    record->OutSlitShut = 0x01020304u;
    record->DevicePrivate = 0x1122334455667788u;
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    const unsigned char handle[] = {0x01, 0x00, 0x03, 0xAB};
    EXPECT_EQ(std::memcmp(bytes + 8, handle, 4), 0);
    EXPECT_EQ(bytes[12], 1);
    // As a little-endian two's complement number, -2 starts with the bytes FE FF.
    EXPECT_EQ(bytes[16], 0xFE);
    EXPECT_EQ(bytes[17], 0xFF);
    // Calibration starts at byte 136 and Lines lies 32 bytes into it; 0x04B0 is stored as B0, then
    // 04.
    EXPECT_EQ(bytes[136 + 32], 0xB0);
    EXPECT_EQ(bytes[136 + 33], 0x04);
    EXPECT_EQ(bytes[136 + 48], 1);
    EXPECT_EQ(bytes[241], 1);
    const unsigned char shut[] = {0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(bytes + 288, shut, 4), 0);
    EXPECT_EQ(bytes[304], 0x88);
    EXPECT_EQ(bytes[311], 0x11);
    FreeVSInterface(record);
}

}  // namespace
