"""Result codes of vsLibrary.

The members are written out so that type checkers and editors see them; a
test compares them with ``vsResultCodes.h`` as the C compiler reads it.
"""

from __future__ import annotations

import enum


class ResultCode(enum.IntEnum):
    """Every result code of vsLibrary, by its C name (``ResultCode.vs_Err_Invalid_Wavelength``).

    0 (``vs_No_Error``) is success. Codes are unsigned 32-bit values; ``vs_Err_Unhandled`` is 0xFFFFFFFF.
    """

    vs_No_Error                      = 0x0000
    vs_Err_Port_Already_Open         = 0x0100
    vs_Err_Port_Already_Closed       = 0x0101
    vs_Err_Port_Not_Initialised      = 0x0102
    vs_Err_Port_Not_Opened           = 0x0103
    vs_Err_No_Response               = 0x0104
    vs_Err_Cannot_Connect            = 0x0105
    vs_Err_Port_Settings_Locked      = 0x0106
    vs_Err_Driver_Not_Initiated      = 0x0107
    vs_Err_Not_In_Comm_Control       = 0x0108
    vs_Err_Unexpected_Response       = 0x0109
    vs_Err_Control_Software_Internal = 0x010A
    vs_Err_Comm_Set_Position         = 0x0201
    vs_Err_Comm_Set_Position_Enable  = 0x0202
    vs_Err_Comm_Set_Position_Params  = 0x0203
    vs_Err_Comm_Write                = 0x0204
    vs_Err_Comm_Send_Command         = 0x0205
    vs_Err_No_Default_Port_Settings  = 0x0206
    vs_Err_Start_External_Control    = 0x0207
    vs_Err_End_External_Control      = 0x0208
    vs_Err_Set_External_Control_Flag = 0x020A
    vs_Err_Nil_Return_Pointer        = 0x020B
    vs_Err_Invalid_Position          = 0x0301
    vs_Err_Invalid_Program           = 0x0302
    vs_Err_Invalid_Wavelength        = 0x0303
    vs_Err_Invalid_In_Slit_Width     = 0x0304
    vs_Err_Invalid_Out_Slit_Width    = 0x0305
    vs_Err_Invalid_Time              = 0x0306
    vs_Err_Invalid_Baud_Rate         = 0x0307
    vs_Err_Invalid_Comm_Port         = 0x0308
    vs_Err_Invalid_Scan_Step         = 0x0309
    vs_Err_Get_Position              = 0x0601
    vs_Err_Get_Wavelength            = 0x0602
    vs_Err_IO_Card_Not_Supported     = 0x1100
    vs_Err_IO_Init_Failed            = 0x1101
    vs_Err_IO_Not_Initiated          = 0x1102
    vs_Err_No_IO_Library             = 0x1103
    vs_Err_Buffer_Exception          = 0x1104
    vs_Err_IO_Query_Exception        = 0x1105
    vs_Err_IO_Start_Failed           = 0x1106
    vs_Err_File_Not_Found            = 0x1107
    vs_Err_Load_Defaults             = 0x1108
    vs_Err_IO_In_Use                 = 0x1109
    vs_Err_No_Analogue_Output        = 0x1200
    vs_Err_Analogue_Operations       = 0x1201
    vs_Err_Analogue_Range            = 0x1202
    vs_Err_Analogue_Configure        = 0x1203
    vs_Err_Analogue_Write            = 0x1204
    vs_Err_No_Digital_Input          = 0x1300
    vs_Err_Digital_Input_Resolution  = 0x1301
    vs_Err_Digital_Input_Operations  = 0x1302
    vs_Err_Digital_Input_Notify      = 0x1303
    vs_Err_Digital_Input_Configure   = 0x1304
    vs_Err_Digital_Input_Start       = 0x1305
    vs_Err_Digital_Input_Read        = 0x1306
    vs_Err_No_Digital_Output         = 0x1400
    vs_Err_Digital_Output_Resolution = 0x1401
    vs_Err_Digital_Output_Operations = 0x1402
    vs_Err_Digital_Output_Configure  = 0x1403
    vs_Err_Digital_Output_Write      = 0x1404
    vs_Err_Wavelength_Range          = 0x1500
    vs_Err_Wavelength_Conversion     = 0x1501
    vs_Err_Bandwidth_Range           = 0x1502
    vs_Err_Bandwidth_Conversion      = 0x1503
    vs_Err_Slit_Voltage_Conversion   = 0x1504
    vs_Err_Grating_Lines             = 0x1505
    vs_Err_Slit_Width_Conversion     = 0x1506
    vs_Err_Invalid_Handle            = 0x1507
    vs_Err_Unhandled                 = 0xFFFFFFFF


def code_name(code: int) -> str:
    """The C name of a result code, or a description of a number that is none."""
    try:
        return ResultCode(code).name
    except ValueError:
        return f"unknown result code 0x{code & 0xFFFFFFFF:X}"
