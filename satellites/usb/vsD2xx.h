// The D2XX driver interface as this satellite uses it: our own declarations
// of the fifteen entry points and of the 104-byte device-information record.
// The driver library is loaded at run time; nothing here links against it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vs::d2xx {

using Handle = void*;
using Status = std::uint32_t;  // 0 success, 4 I/O error

constexpr Status kOk = 0;
constexpr Status kInvalidHandle = 1;
constexpr Status kDeviceNotFound = 2;
constexpr Status kDeviceNotOpened = 3;
constexpr Status kIoError = 4;
constexpr Status kInsufficientResources = 5;
constexpr Status kInvalidParameter = 6;
constexpr Status kNotSupported = 17;

// One entry of FT_GetDeviceInfoList.
struct DeviceInfo {
    std::uint32_t Flags;
    std::uint32_t Type;
    std::uint32_t ID;     // vendor ID << 16 | product ID
    std::uint32_t LocId;
    char SerialNumber[16];
    char Description[64];
    Handle ftHandle;
};
static_assert(sizeof(DeviceInfo) == 104);
static_assert(offsetof(DeviceInfo, ID) == 8);
static_assert(offsetof(DeviceInfo, LocId) == 12);
static_assert(offsetof(DeviceInfo, SerialNumber) == 16);
static_assert(offsetof(DeviceInfo, Description) == 32);
static_assert(offsetof(DeviceInfo, ftHandle) == 96);

extern "C" {
using FT_Open_t = Status (*)(int index, Handle* handle);
using FT_Close_t = Status (*)(Handle handle);
using FT_Read_t = Status (*)(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* read);
using FT_Write_t = Status (*)(Handle handle, void* buffer, std::uint32_t count, std::uint32_t* written);
using FT_SetLatencyTimer_t = Status (*)(Handle handle, std::uint8_t milliseconds);
using FT_ResetDevice_t = Status (*)(Handle handle);
using FT_ResetPort_t = Status (*)(Handle handle);
using FT_Purge_t = Status (*)(Handle handle, std::uint32_t mask);  // 1 receive, 2 transmit
using FT_SetTimeouts_t = Status (*)(Handle handle, std::uint32_t read_ms, std::uint32_t write_ms);
using FT_GetQueueStatus_t = Status (*)(Handle handle, std::uint32_t* waiting);
using FT_ListDevices_t = Status (*)(void* arg1, void* arg2, std::uint32_t flags);
using FT_OpenEx_t = Status (*)(void* arg, std::uint32_t flags, Handle* handle);
using FT_CreateDeviceInfoList_t = Status (*)(std::uint32_t* count);
using FT_GetDeviceInfoList_t = Status (*)(DeviceInfo* list, std::uint32_t* count);
using FT_SetResetPipeRetryCount_t = Status (*)(Handle handle, std::uint32_t count);
}

// The transport's seam: the fifteen entry points, bound from the D2XX
// library or supplied by another driver that answers in its terms.
struct EntryPoints {
    FT_Open_t Open;
    FT_Close_t Close;
    FT_Read_t Read;
    FT_Write_t Write;
    FT_SetLatencyTimer_t SetLatencyTimer;
    FT_ResetDevice_t ResetDevice;
    FT_ResetPort_t ResetPort;
    FT_Purge_t Purge;
    FT_SetTimeouts_t SetTimeouts;
    FT_GetQueueStatus_t GetQueueStatus;
    FT_ListDevices_t ListDevices;
    FT_OpenEx_t OpenEx;
    FT_CreateDeviceInfoList_t CreateDeviceInfoList;
    FT_GetDeviceInfoList_t GetDeviceInfoList;
    FT_SetResetPipeRetryCount_t SetResetPipeRetryCount;
    // Drivers that list by vendor and product are told which before each
    // listing; null for D2XX, which lists every device.
    void (*ListFor)(std::uint32_t id);
};

}  // namespace vs::d2xx
