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

/* The system menu's entry that opens the About box. */
#define KGU_ABOUT_ITEM_TEXT "&About " KGU_NAME "..."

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
