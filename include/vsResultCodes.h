/* Result codes of the Velospec control library and its satellites.
 *
 * Every export of vsLibrary and every satellite operation returns one of
 * these as an unsigned 32-bit value; 0 is success. vs_Char_Error_String and
 * vs_Wide_Error_String turn any value into its English message.
 */
#ifndef VS_RESULT_CODES_H
#define VS_RESULT_CODES_H

#include <stdint.h>

/* Gives each outcome a fixed number and pairs that number with its message in one X-macro list, so
   that tables of names or texts are built from a single source. The high byte groups the codes:
   0x01 and 0x02 for the serial port and control of the instrument, 0x03 for rejected parameters,
   0x06 for reading back, 0x11 for interfaces and files, 0x12 to 0x14 for analogue output, digital
   input and digital output, 0x15 for conversions and handles. For example, 0x1204 >> 8 is 0x12, an
   analogue output failure. The type is unsigned, so failure means unequal to zero, not negative. */
typedef uint32_t vs_Result;

/* The cast gives the constant the type vs_Result in C and C++ alike, and the outer parentheses
   keep it whole inside a larger expression. These constants work as case labels but not in an #if,
   where the preprocessor knows no types and the cast becomes a syntax error. */
#define vs_No_Error                      ((vs_Result)0x0000u)
/* The low byte is zero here, as it is in 0x1100, 0x1200, 0x1300, 0x1400 and 0x1500. A Linux exit
   status keeps just the low 8 bits, so returning 0x0100 from main would look like success; turn a
   result into 0 or 1 first. */
#define vs_Err_Port_Already_Open         ((vs_Result)0x0100u)
#define vs_Err_Port_Already_Closed       ((vs_Result)0x0101u)
/* Initialised and opened are separate states with a code each: this one is for use before
   initialising, the next for use before opening. */
#define vs_Err_Port_Not_Initialised      ((vs_Result)0x0102u)
#define vs_Err_Port_Not_Opened           ((vs_Result)0x0103u)
/* The message for this code, like that of 0x0105, contains carriage returns and line feeds, so
   code that shows messages on one line must allow for them. */
#define vs_Err_No_Response               ((vs_Result)0x0104u)
#define vs_Err_Cannot_Connect            ((vs_Result)0x0105u)
/* The reverse of 0x0102: here the request fails because the port is already initialised. */
#define vs_Err_Port_Settings_Locked      ((vs_Result)0x0106u)
#define vs_Err_Driver_Not_Initiated      ((vs_Result)0x0107u)
#define vs_Err_Not_In_Comm_Control       ((vs_Result)0x0108u)
#define vs_Err_Unexpected_Response       ((vs_Result)0x0109u)
#define vs_Err_Control_Software_Internal ((vs_Result)0x010Au)
#define vs_Err_Comm_Set_Position         ((vs_Result)0x0201u)
#define vs_Err_Comm_Set_Position_Enable  ((vs_Result)0x0202u)
#define vs_Err_Comm_Set_Position_Params  ((vs_Result)0x0203u)
#define vs_Err_Comm_Write                ((vs_Result)0x0204u)
#define vs_Err_Comm_Send_Command         ((vs_Result)0x0205u)
#define vs_Err_No_Default_Port_Settings  ((vs_Result)0x0206u)
#define vs_Err_Start_External_Control    ((vs_Result)0x0207u)
#define vs_Err_End_External_Control      ((vs_Result)0x0208u)
/* No code is defined for 0x0209, so the numbers within a group are not always consecutive. Look a
   code up by its whole value instead of using the low byte as a table index. */
#define vs_Err_Set_External_Control_Flag ((vs_Result)0x020Au)
/* The usual answer to a null out-pointer. vs_Get_Handle differs: it reports a null pointer as
   vs_Err_Buffer_Exception, 0x1104. */
#define vs_Err_Nil_Return_Pointer        ((vs_Result)0x020Bu)
#define vs_Err_Invalid_Position          ((vs_Result)0x0301u)
#define vs_Err_Invalid_Program           ((vs_Result)0x0302u)
/* vs_Wavelength_To_RGB returns this for a negative wavelength such as -1, yet succeeds with black
   for 900 nm. A wavelength wrongly requested from the analogue output has its own code, 0x1500. */
#define vs_Err_Invalid_Wavelength        ((vs_Result)0x0303u)
#define vs_Err_Invalid_In_Slit_Width     ((vs_Result)0x0304u)
#define vs_Err_Invalid_Out_Slit_Width    ((vs_Result)0x0305u)
#define vs_Err_Invalid_Time              ((vs_Result)0x0306u)
#define vs_Err_Invalid_Baud_Rate         ((vs_Result)0x0307u)
#define vs_Err_Invalid_Comm_Port         ((vs_Result)0x0308u)
#define vs_Err_Invalid_Scan_Step         ((vs_Result)0x0309u)
#define vs_Err_Get_Position              ((vs_Result)0x0601u)
#define vs_Err_Get_Wavelength            ((vs_Result)0x0602u)
/* The limit queries, such as vs_Max_Wavelength, return this when no interface is current, so it
   need not point to the wrong card. Programs that print results with %u show it in decimal: 0x1100
   is 17 * 256 = 4352. */
#define vs_Err_IO_Card_Not_Supported     ((vs_Result)0x1100u)
#define vs_Err_IO_Init_Failed            ((vs_Result)0x1101u)
/* The USB satellite answers with this when vs_Reload_Satellites could not open its interface
   again, so a caller can meet it without having closed anything itself. */
#define vs_Err_IO_Not_Initiated          ((vs_Result)0x1102u)
#define vs_Err_No_IO_Library             ((vs_Result)0x1103u)
#define vs_Err_Buffer_Exception          ((vs_Result)0x1104u)
#define vs_Err_IO_Query_Exception        ((vs_Result)0x1105u)
#define vs_Err_IO_Start_Failed           ((vs_Result)0x1106u)
#define vs_Err_File_Not_Found            ((vs_Result)0x1107u)
/* Stands for a settings file that could not be read or written. A settings file that does not
   exist gives 0 instead, so success from the two load exports does not prove that settings were
   read. */
#define vs_Err_Load_Defaults             ((vs_Result)0x1108u)
/* Concerns an i/o interface that is already in use; a serial port that is already open is 0x0100. */
#define vs_Err_IO_In_Use                 ((vs_Result)0x1109u)
/* In this group and the next two, a low byte of 00 means that no such system was found, but the
   other low bytes do not line up: 0x1201 is about operations, while 0x1301 and 0x1401 are about
   resolution. */
#define vs_Err_No_Analogue_Output        ((vs_Result)0x1200u)
#define vs_Err_Analogue_Operations       ((vs_Result)0x1201u)
#define vs_Err_Analogue_Range            ((vs_Result)0x1202u)
#define vs_Err_Analogue_Configure        ((vs_Result)0x1203u)
#define vs_Err_Analogue_Write            ((vs_Result)0x1204u)
#define vs_Err_No_Digital_Input          ((vs_Result)0x1300u)
#define vs_Err_Digital_Input_Resolution  ((vs_Result)0x1301u)
#define vs_Err_Digital_Input_Operations  ((vs_Result)0x1302u)
#define vs_Err_Digital_Input_Notify      ((vs_Result)0x1303u)
#define vs_Err_Digital_Input_Configure   ((vs_Result)0x1304u)
#define vs_Err_Digital_Input_Start       ((vs_Result)0x1305u)
/* Input has notify and start codes that the output groups lack, so its transfer failure ends in
   06, where both write failures end in 04. */
#define vs_Err_Digital_Input_Read        ((vs_Result)0x1306u)
#define vs_Err_No_Digital_Output         ((vs_Result)0x1400u)
#define vs_Err_Digital_Output_Resolution ((vs_Result)0x1401u)
#define vs_Err_Digital_Output_Operations ((vs_Result)0x1402u)
#define vs_Err_Digital_Output_Configure  ((vs_Result)0x1403u)
#define vs_Err_Digital_Output_Write      ((vs_Result)0x1404u)
#define vs_Err_Wavelength_Range          ((vs_Result)0x1500u)
#define vs_Err_Wavelength_Conversion     ((vs_Result)0x1501u)
#define vs_Err_Bandwidth_Range           ((vs_Result)0x1502u)
/* Covers bandwidth to width only. The opposite direction, width to bandwidth, is 0x1506 and not
   the next number. */
#define vs_Err_Bandwidth_Conversion      ((vs_Result)0x1503u)
/* Getting from a slit bandwidth to a drive voltage takes two conversions: a failure in the first,
   to a width, is 0x1503, and one in the second, to a voltage, is this code. */
#define vs_Err_Slit_Voltage_Conversion   ((vs_Result)0x1504u)
/* vs_Set_Grating_Lines takes its range from VS_MIN_GRATING_LINES and VS_MAX_GRATING_LINES, so 99
   and 10001 give this code and 1200 does not. */
#define vs_Err_Grating_Lines             ((vs_Result)0x1505u)
#define vs_Err_Slit_Width_Conversion     ((vs_Result)0x1506u)
#define vs_Err_Invalid_Handle            ((vs_Result)0x1507u)
/* All 32 bits are set, which puts it after every other code in numeric order. Printed with %u it
   is 4294967295, but held in a signed 32-bit int it normally reads as -1, so a test such as result
   > 0 would miss it; keep results in vs_Result. */
#define vs_Err_Unhandled                 ((vs_Result)0xFFFFFFFFu)

/* Every code above with its English message, in code order, for tables built
 * with an X macro taking (name, message); the library's messages and the
 * command line's names come from here. A code added above belongs here too. */
#define VS_RESULT_CODE_LIST(X) \
    X(vs_No_Error, "No error condition occured.") \
    X(vs_Err_Port_Already_Open, "An attempt was made to open the serial port when it was already open.") \
    X(vs_Err_Port_Already_Closed, "An attempt was made to close the serial port when it was already closed.") \
    X(vs_Err_Port_Not_Initialised, "An attempt was made to use the serial port when it has not been initialised.") \
    X(vs_Err_Port_Not_Opened, "An attempt was made to use the serial port when it has not been opened.") \
    X(vs_Err_No_Response, "No response received from the Velospec.\r\nCheck all I/O port settings are compatible and \r\ntry switching the Velospec off and on again.") \
    X(vs_Err_Cannot_Connect, "Unable to connect to an Velospec on the specified comm port:\r\nPlease check all comm port settings are correct,\r\nensure USB comm ports are plugged in and installed\r\nand try switching the Velospec off and on.") \
    X(vs_Err_Port_Settings_Locked, "Unable to modify default port settings when port is initialised.") \
    X(vs_Err_Driver_Not_Initiated, "The library was unable to initiate a required driver.") \
    X(vs_Err_Not_In_Comm_Control, "The library cannot selecet a position until comm control mode is engaged.") \
    X(vs_Err_Unexpected_Response, "The controller box responded in an unexpected fashion.") \
    X(vs_Err_Control_Software_Internal, "The Velospec control software reported an internal error.") \
    X(vs_Err_Comm_Set_Position, "A comm port error occured whilst setting current position information.") \
    X(vs_Err_Comm_Set_Position_Enable, "A comm port error occured whilst setting position enable information.") \
    X(vs_Err_Comm_Set_Position_Params, "A comm port error occured whilst setting position parameters information.") \
    X(vs_Err_Comm_Write, "An error occured whilst writing to the comm port.") \
    X(vs_Err_Comm_Send_Command, "An error occured whilst sending a command to the Velospec.") \
    X(vs_Err_No_Default_Port_Settings, "No Velospec default serial port settings were found in the Registry.") \
    X(vs_Err_Start_External_Control, "The library was unable to initiate external control mode.") \
    X(vs_Err_End_External_Control, "The library was unable to terminate external control mode.") \
    X(vs_Err_Set_External_Control_Flag, "The library was unable to set the external program control usage flag.") \
    X(vs_Err_Nil_Return_Pointer, "A nil pointer was sent to the library for data return.") \
    X(vs_Err_Invalid_Position, "An invalid position parameter was sent to the library.") \
    X(vs_Err_Invalid_Program, "An invalid program parameter was sent to the library.") \
    X(vs_Err_Invalid_Wavelength, "An invalid wavelength parameter was sent to the library.") \
    X(vs_Err_Invalid_In_Slit_Width, "An invalid input slit width parameter was sent to the library.") \
    X(vs_Err_Invalid_Out_Slit_Width, "An invalid output slit width parameter was sent to the library.") \
    X(vs_Err_Invalid_Time, "An invalid time parameter was sent to the library.") \
    X(vs_Err_Invalid_Baud_Rate, "An invalid baud rate was used by the library.") \
    X(vs_Err_Invalid_Comm_Port, "An invalid comm port parameter was sent to the library.") \
    X(vs_Err_Invalid_Scan_Step, "An invalid scan step size was sent to the library.") \
    X(vs_Err_Get_Position, "An error occured whilst retrieving the current position information.") \
    X(vs_Err_Get_Wavelength, "The library was unable to get the wavlength") \
    X(vs_Err_IO_Card_Not_Supported, "The specified i/o card is not supported.") \
    X(vs_Err_IO_Init_Failed, "The specified i/o interface could not be initiated.") \
    X(vs_Err_IO_Not_Initiated, "The i/o interface has not been initiated.") \
    X(vs_Err_No_IO_Library, "No supported i/o card library was found.") \
    X(vs_Err_Buffer_Exception, "An exception occured wilst trying to use a supplied memory buffer.") \
    X(vs_Err_IO_Query_Exception, "An exception occured wilst trying to query the specified i/o systen.") \
    X(vs_Err_IO_Start_Failed, "The library was unable to initiate the specified i/o systen.") \
    X(vs_Err_File_Not_Found, "The library was unable to locate the specified file.") \
    X(vs_Err_Load_Defaults, "The library was unable to load defaults from file.") \
    X(vs_Err_IO_In_Use, "An attempt was made use an i/o interface that is already in use.") \
    X(vs_Err_No_Analogue_Output, "No analogue output system was found.") \
    X(vs_Err_Analogue_Operations, "The analogue output system doesn't support the required opperations.") \
    X(vs_Err_Analogue_Range, "The analogue output system doesn't support the required range.") \
    X(vs_Err_Analogue_Configure, "Failed to configure the analogue output system.") \
    X(vs_Err_Analogue_Write, "Unable to write to the analogue output system.") \
    X(vs_Err_No_Digital_Input, "No digital input system was found.") \
    X(vs_Err_Digital_Input_Resolution, "The digital input system doesn't support the required resolution.") \
    X(vs_Err_Digital_Input_Operations, "The digital input system doesn't support the required opperations.") \
    X(vs_Err_Digital_Input_Notify, "The digital input system couldn't set a ready notification procedure.") \
    X(vs_Err_Digital_Input_Configure, "Failed to configure the digital input system.") \
    X(vs_Err_Digital_Input_Start, "Failed to start the digital input system.") \
    X(vs_Err_Digital_Input_Read, "Unable to read from the digital input system.") \
    X(vs_Err_No_Digital_Output, "No digital output system was found.") \
    X(vs_Err_Digital_Output_Resolution, "The digital output system doesn't support the required resolution.") \
    X(vs_Err_Digital_Output_Operations, "The digital output system doesn't support the required opperations.") \
    X(vs_Err_Digital_Output_Configure, "Failed to configure the digital output system.") \
    X(vs_Err_Digital_Output_Write, "Unable to write to the digital output system.") \
    X(vs_Err_Wavelength_Range, "An invalid wavelength was requested from the analogue output system.") \
    X(vs_Err_Wavelength_Conversion, "Error converting a wavlength to a drive voltage.") \
    X(vs_Err_Bandwidth_Range, "An invalid slit bandwidth was requested from the analogue output system.") \
    X(vs_Err_Bandwidth_Conversion, "Error converting a slit bandwidth to a slit width.") \
    X(vs_Err_Slit_Voltage_Conversion, "Error converting a slit width to a drive voltage.") \
    X(vs_Err_Grating_Lines, "Error setting the number of grating lines per millimeter.") \
    X(vs_Err_Slit_Width_Conversion, "Error occured whilst converting a slit width into a bandwidth.") \
    X(vs_Err_Invalid_Handle, "The specified i/o handle was not valid.") \
    X(vs_Err_Unhandled, "An unhandled velospec error condition has occured.")

#endif /* VS_RESULT_CODES_H */
