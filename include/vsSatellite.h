/* The contract between vsLibrary and its satellite driver libraries.
 *
 * A satellite ("vsDAC*" + the platform's module suffix) owns one VSInterface
 * record per drive interface and hands out pointers to them. The library
 * reads and writes the fields marked "lib" below and calls the operations.
 * Every offset is part of the binary contract; see README.md beside this file.
 */
#ifndef VS_SATELLITE_H
#define VS_SATELLITE_H

#include <stdint.h>

#include "vsResultCodes.h"

/* Mark the satellite exports with this. */
#if defined(_WIN32)
#  define VS_SATELLITE_EXPORT __declspec(dllexport)
#else
#  define VS_SATELLITE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Log levels of DebugSink lines. */
#define VS_LOG_ERRO 1u
#define VS_LOG_WARN 2u
#define VS_LOG_INFO 3u
#define VS_LOG_VERB 4u
#define VS_LOG_CALL 0x8000u

/* The library's log entry for satellites. The text is already prefixed by
 * the satellite; it belongs to the caller and is valid only during the call. */
typedef void (*DebugSink)(uint32_t level, const char *text);

/* 104 bytes; units and formulas are those of the calibration math. */
typedef struct CalibrationParams {
    uint32_t MinWave;    /* nm */
    uint32_t MaxWave;    /* nm */
    uint32_t MinInSlit;  /* nm bandwidth */
    uint32_t MaxInSlit;
    uint32_t MinOutSlit;
    uint32_t MaxOutSlit;
    double Offset;       /* V, mechanical offset of the grating drive */
    uint16_t Lines;      /* grating lines per mm */
    uint8_t reserved1[6];
    double LinesPerNm;   /* Lines / 1e6, derived */
    uint8_t InSlitDriven;
    uint8_t OutSlitDriven;
    uint8_t reserved2[6];
    double TwoCosD;         /* 2 cos(D), derived */
    double MirrorDistance;  /* mm */
    double D;               /* degrees, half the deviation angle */
    double Wave_Offset;     /* V trims */
    double InSlit_Offset;
    double OutSlit_Offset;
} CalibrationParams;

typedef uint32_t (*VS_IInit)(uint32_t handle);
typedef uint32_t (*VS_IClose)(void);
typedef uint32_t (*VS_IFlag)(uint32_t flag); /* switch control, shutters: nonzero = true/shut */
typedef uint32_t (*VS_IGet_Ready)(uint32_t *grating, uint32_t *in_slit, uint32_t *out_slit);
typedef uint32_t (*VS_INum_Driver_Errors)(void);
typedef const char *(*VS_ILast_Driver_Error)(void);
typedef uint32_t (*VS_ISelect_Handle)(uint32_t handle);
typedef uint32_t (*VS_ISet_Params)(double in_slit_volts, double grating_volts, double out_slit_volts);
typedef uint32_t (*VS_ISetting)(const char *key, const char *command, char **value);

/* Satellite ids (bits 0-15 of a handle) of the satellites that ship with the
 * library; another satellite takes an id of its own. */
#define VS_SATELLITE_ID_DUMMY 1
#define VS_SATELLITE_ID_USB 2

/* 312 bytes, little-endian. "sat" fields are the satellite's, "lib" the
 * library's. Every operation slot must be filled. */
typedef struct VSInterface {
    struct VSInterface *Next;  /* sat: the satellite's own list; null in copies */
    uint32_t Handle;           /* sat: id bits 0-15, index 16-23, random 24-31 */
    uint8_t Open;              /* sat (IInit, IClose); lib on close and reload */
    uint8_t reserved1[3];
    int16_t Index;             /* sat: position in the satellite's list */
    uint8_t reserved2[6];
    char *Name;                /* owned by the record; set through SetInterfaceName */
    VS_IInit IInit;
    VS_IClose IClose;
    VS_IFlag ISwitch_Control;
    VS_IGet_Ready IGet_Ready;
    VS_IFlag IShut_In_Slit;
    VS_IFlag IShut_Grating;
    VS_IFlag IShut_Out_Slit;
    VS_IFlag IShut_Both_Slits;
    VS_INum_Driver_Errors INum_Driver_Errors;
    VS_ILast_Driver_Error ILast_Driver_Error;
    VS_ISelect_Handle ISelect_Handle;
    VS_ISet_Params ISet_Params;
    VS_ISetting ISetting;
    CalibrationParams Calibration;  /* sat; lib from settings and on reload */
    uint8_t ParamsReported;         /* sat: the block holds the satellite's own values */
    uint8_t ShutGrateWithBothSlits; /* lib */
    uint8_t reserved3[6];
    int64_t LastActivityTick;       /* sat: ms of the last device exchange */
    double LastWavelength;          /* lib: last successful set, nm */
    double LastInBandwidth;
    double LastOutBandwidth;
    uint32_t GratingShut;           /* lib: last successful shutter flags */
    uint32_t InSlitShut;
    uint32_t OutSlitShut;
    uint8_t reserved4[4];
    void *DeviceHandle;             /* sat; not carried over: IInit opens again on reload */
    uintptr_t DevicePrivate;        /* sat; carried over on reload */
} VSInterface;

/* The satellite exports, looked up by name. vsSetDebug and
 * vsGetFirmwareVersion are optional. */
typedef void (*VS_vsInitiate)(void);
typedef void (*VS_vsTerminate)(void);
typedef uint32_t (*VS_vsQueryInterfaces)(void);
typedef int32_t (*VS_vsCountInterfaces)(void);
typedef VSInterface *(*VS_vsGetInterface)(int32_t index);
typedef void (*VS_vsSetDebug)(DebugSink sink);
/* The firmware version the device behind an open interface reported; null
 * or "" when the interface is closed, unknown or its device does not say. */
typedef const char *(*VS_vsGetFirmwareVersion)(uint32_t handle);

#ifdef __cplusplus
}
#endif

#endif /* VS_SATELLITE_H */
