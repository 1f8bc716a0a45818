// Control ids of the configuration dialog. The host and the tests address the
// controls by these numbers, so they never change.
#pragma once

#define IDC_STATIC (-1)

#define IDC_CREATE_LOG 1003
#define IDC_CODEC 1006
#define IDC_KEY_INTERVAL 1011
#define IDC_Y_DIFFERENCE_SPIN 1012
#define IDC_BITRATE 1013
#define IDC_PIXEL_COUNT_SPIN 1014
#define IDC_COMPRESS 1015
#define IDC_KEY_INTERVAL_SPIN 1016
#define IDC_Y_DIFFERENCE 1017
#define IDC_BITRATE_SPIN 1018
#define IDC_PIXEL_COUNT 1019
#define IDC_COMPRESS_SPIN 1020
#define IDC_SCENE_LEVEL 1021
#define IDC_SCENE_LEVEL_SPIN 1022
#define IDC_KEY_INFO_SOURCE 1028
#define IDC_BROWSE_LIST 1029
#define IDC_LIST_PATH 1030
#define IDC_BROWSE_LOG 1031
#define IDC_LOG_PATH 1032
#define IDC_CHECK_ENGINE 1033
