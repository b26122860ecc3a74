// The record layout is a binary contract between separately built modules.
#include <cstddef>

#include "vsSatellite.h"

// Stops the build when a field moves, and the message names it, as in "CalibrationParams.Lines".
#define VS_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)

// The last field starts at 96 and takes 8 bytes. A field added at the end moves no offset, so only
// the size check would notice it.
static_assert(sizeof(CalibrationParams) == 104);
VS_AT(CalibrationParams, MinWave, 0);
VS_AT(CalibrationParams, MaxWave, 4);
VS_AT(CalibrationParams, MinInSlit, 8);
VS_AT(CalibrationParams, MaxInSlit, 12);
VS_AT(CalibrationParams, MinOutSlit, 16);
VS_AT(CalibrationParams, MaxOutSlit, 20);
VS_AT(CalibrationParams, Offset, 24);
VS_AT(CalibrationParams, Lines, 32);
VS_AT(CalibrationParams, LinesPerNm, 40);
VS_AT(CalibrationParams, InSlitDriven, 48);
// The two flags take one byte each; bytes 50 to 55 are padding that aligns the next field to 8.
VS_AT(CalibrationParams, OutSlitDriven, 49);
VS_AT(CalibrationParams, TwoCosD, 56);
VS_AT(CalibrationParams, MirrorDistance, 64);
VS_AT(CalibrationParams, D, 72);
VS_AT(CalibrationParams, Wave_Offset, 80);
VS_AT(CalibrationParams, InSlit_Offset, 88);
VS_AT(CalibrationParams, OutSlit_Offset, 96);

// Offsets and size assume 8-byte pointers, so a 32-bit build fails here.
static_assert(sizeof(VSInterface) == 312);
VS_AT(VSInterface, Next, 0);
VS_AT(VSInterface, Handle, 8);
VS_AT(VSInterface, Open, 12);
VS_AT(VSInterface, Index, 16);
VS_AT(VSInterface, Name, 24);
// From here to ISetting, 13 entries of 8 bytes fill 32 to 135. Swapping two of them would keep the
// size but make another module call the wrong function.
VS_AT(VSInterface, IInit, 32);
VS_AT(VSInterface, IClose, 40);
VS_AT(VSInterface, ISwitch_Control, 48);
VS_AT(VSInterface, IGet_Ready, 56);
VS_AT(VSInterface, IShut_In_Slit, 64);
VS_AT(VSInterface, IShut_Grating, 72);
VS_AT(VSInterface, IShut_Out_Slit, 80);
VS_AT(VSInterface, IShut_Both_Slits, 88);
VS_AT(VSInterface, INum_Driver_Errors, 96);
VS_AT(VSInterface, ILast_Driver_Error, 104);
VS_AT(VSInterface, ISelect_Handle, 112);
VS_AT(VSInterface, ISet_Params, 120);
VS_AT(VSInterface, ISetting, 128);
// The block is embedded, not pointed to: 136 + 104 = 240, where ParamsReported starts. Growing
// CalibrationParams therefore shifts every field after it.
VS_AT(VSInterface, Calibration, 136);
VS_AT(VSInterface, ParamsReported, 240);
VS_AT(VSInterface, ShutGrateWithBothSlits, 241);
VS_AT(VSInterface, LastActivityTick, 248);
VS_AT(VSInterface, LastWavelength, 256);
VS_AT(VSInterface, LastInBandwidth, 264);
VS_AT(VSInterface, LastOutBandwidth, 272);
VS_AT(VSInterface, GratingShut, 280);
VS_AT(VSInterface, InSlitShut, 284);
VS_AT(VSInterface, OutSlitShut, 288);
VS_AT(VSInterface, DeviceHandle, 296);
VS_AT(VSInterface, DevicePrivate, 304);
