/* SPDX-License-Identifier: MIT */
/* The register inspector's two dialogs, for both faces: each control's id,
 * rectangle (x, y, width, height in dialog units of "MS Shell Dlg" 8) and
 * text. The resource compiler reads it for the Win32 templates, the Qt face
 * places its widgets by it. Plain macros only, as the resource compiler's
 * preprocessor takes no C++. */
#ifndef KESTRANE_UTILITY_DIALOG_TEMPLATE_H
#define KESTRANE_UTILITY_DIALOG_TEMPLATE_H

#define KGU_NAME "Kestrane_Gsensor_Utility"

/* The main dialog. */
#define KGU_MAIN_CAPTION KGU_NAME
#define KGU_MAIN_WIDTH 466
#define KGU_MAIN_HEIGHT 322

#define KGU_INDEX_LABEL_TEXT "G-Sensor Reg Index :"
#define KGU_INDEX_LABEL_RECT 7, 13, 70, 8
/* Its height is that of the open drop-down list. */
#define IDC_REGISTER_SELECTOR 1000
#define KGU_SELECTOR_RECT 82, 11, 101, 150
#define IDC_READ_REGISTER 1001
#define KGU_READ_TEXT "Read G-Sensor Data"
#define KGU_READ_RECT 193, 7, 77, 20
#define IDC_READ_VALUE 1002
#define KGU_READ_VALUE_RECT 275, 10, 20, 14
#define IDC_WRITE_REGISTER 1003
#define KGU_WRITE_TEXT "Write G-Sensor Data"
#define KGU_WRITE_RECT 300, 7, 75, 20
#define IDC_WRITE_VALUE 1004
#define KGU_WRITE_VALUE_RECT 379, 10, 20, 14
#define KGU_EXAMPLE_TEXT "Ex : 0xFF or FF"
#define KGU_EXAMPLE_RECT 403, 13, 50, 8
#define IDC_REGISTER_LIST 1005
#define KGU_LIST_RECT 7, 33, 393, 282
#define IDC_REFRESH_REGISTERS 1006
#define KGU_REFRESH_TEXT "Refresh"
#define KGU_REFRESH_RECT 405, 33, 54, 28
#define KGU_X_LABEL_TEXT "X :"
#define KGU_X_LABEL_RECT 405, 97, 10, 8
#define KGU_Y_LABEL_TEXT "Y :"
#define KGU_Y_LABEL_RECT 405, 115, 10, 8
#define KGU_Z_LABEL_TEXT "Z :"
#define KGU_Z_LABEL_RECT 405, 133, 10, 8
#define IDC_X_VALUE 1007
#define KGU_X_VALUE_RECT 419, 95, 40, 14
#define IDC_Y_VALUE 1008
#define KGU_Y_VALUE_RECT 419, 113, 40, 14
#define IDC_Z_VALUE 1009
#define KGU_Z_VALUE_RECT 419, 131, 40, 14
/* Why the library did not bind (the port driver's reason), beside the box
 * that says it did not; empty otherwise. */
#define IDC_BINDING_STATUS 1010
#define KGU_BINDING_STATUS_RECT 405, 151, 54, 164

/* The system menu's entries: the About box, and below it the Live View
 * (Ctrl+L while the dialog has the focus). */
#define KGU_ABOUT_ITEM_TEXT "&About " KGU_NAME "..."
#define KGU_LIVE_ITEM_TEXT "Live View..."

/* The Live View window: its chart and spectrum are drawn by the face into
 * the rectangles of two custom controls. */
#define KGU_LIVE_CAPTION "Live View - " KGU_NAME
#define KGU_LIVE_WIDTH 420
#define KGU_LIVE_HEIGHT 330
#define KGU_LIVE_RATE_LABEL_TEXT "Rate:"
#define KGU_LIVE_RATE_LABEL_RECT 7, 10, 22, 8
#define IDC_LIVE_RATE 1100
#define KGU_LIVE_RATE_RECT 31, 8, 50, 120
#define IDC_LIVE_RUN 1101
#define KGU_LIVE_RUN_RECT 87, 7, 50, 14
#define KGU_LIVE_SCALE_LABEL_TEXT "Scale:"
#define KGU_LIVE_SCALE_LABEL_RECT 145, 10, 24, 8
#define IDC_LIVE_SCALE 1102
#define KGU_LIVE_SCALE_RECT 171, 8, 50, 100
#define IDC_LIVE_EXPORT_CSV 1103
#define KGU_LIVE_EXPORT_CSV_TEXT "Export CSV..."
#define KGU_LIVE_EXPORT_CSV_RECT 290, 7, 60, 14
#define IDC_LIVE_SAVE_PNG 1104
#define KGU_LIVE_SAVE_PNG_TEXT "Save PNG..."
#define KGU_LIVE_SAVE_PNG_RECT 355, 7, 58, 14
#define IDC_LIVE_CHART 1105
#define KGU_LIVE_CHART_RECT 7, 26, 406, 150
#define IDC_LIVE_SOURCE 1106
#define KGU_LIVE_SOURCE_RECT 7, 180, 406, 8
#define IDC_LIVE_TILT 1107
#define KGU_LIVE_TILT_RECT 7, 192, 130, 8
#define IDC_LIVE_READING 1108
#define KGU_LIVE_READING_RECT 140, 192, 273, 8
#define KGU_LIVE_AXIS_LABEL_TEXT "Spectrum of:"
#define KGU_LIVE_AXIS_LABEL_RECT 7, 209, 44, 8
#define IDC_LIVE_AXIS 1109
#define KGU_LIVE_AXIS_RECT 53, 207, 30, 80
#define KGU_LIVE_POINTS_LABEL_TEXT "Points:"
#define KGU_LIVE_POINTS_LABEL_RECT 92, 209, 26, 8
#define IDC_LIVE_POINTS 1110
#define KGU_LIVE_POINTS_RECT 120, 207, 40, 80
#define IDC_LIVE_PEAK 1111
#define KGU_LIVE_PEAK_RECT 170, 209, 243, 8
#define IDC_LIVE_SPECTRUM 1112
#define KGU_LIVE_SPECTRUM_RECT 7, 224, 406, 99

/* The About box. */
#define KGU_ABOUT_CAPTION "About " KGU_NAME
#define KGU_ABOUT_WIDTH 191
#define KGU_ABOUT_HEIGHT 62
#define KGU_ABOUT_ICON_RECT 14, 14, 21, 20
#define KGU_ABOUT_NAME_TEXT KGU_NAME ", Version 1.0 x64"
#define KGU_ABOUT_NAME_RECT 42, 14, 139, 8
#define KGU_ABOUT_NOTICE_TEXT KESTRANE_VERSION ", Copyright (C) 2026"
#define KGU_ABOUT_NOTICE_RECT 42, 26, 114, 8
#define KGU_ABOUT_OK_TEXT "OK"
#define KGU_ABOUT_OK_RECT 134, 41, 50, 14

#endif
