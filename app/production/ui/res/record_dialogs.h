// Dialog templates of the record dialogs: 149 (test-record query and
// export), 140 (repeated-ID removal), 168 (ownership export) and 169
// (ownership query), with their control ids.
#pragma once

#include "pl/ui/templates.h"

namespace production::res {

// --- 149: test-record query and export -------------------------------------------------
inline constexpr int IDD_TESTDATA_EXPORT = 149;
// One end of the span takes two controls: 1199 with 1378 is the start, 1196 with 1379 the end. The
// numbers follow no order, so never compute one id from another.
inline constexpr int IDC_TD_FIRST_DAY = 1199;
inline constexpr int IDC_TD_LAST_DAY = 1196;
inline constexpr int IDC_TD_FIRST_TIME = 1378;
inline constexpr int IDC_TD_LAST_TIME = 1379;
inline constexpr int IDC_TD_TIME_LABEL = 1377;
inline constexpr int IDC_TD_MODEL = 1380;
inline constexpr int IDC_TD_MODEL_LABEL = 1381;
inline constexpr int IDC_TD_LAST_PASS = 1382;
inline constexpr int IDC_TD_CLOUD_ONLY = 1384;
inline constexpr int IDC_TD_QUERY = 1198;
inline constexpr int IDC_TD_EXPORT = 1194;
inline constexpr int IDC_TD_STATUS = 1246;
inline constexpr int IDC_TD_LIST = 1197;

// --- 140: repeated-ID removal --------------------------------------------------------------
inline constexpr int IDD_DELREPEAT = 140;
// Read-only field whose text also tells whether files are chosen: emptying it makes the next
// export ask for a new choice.
inline constexpr int IDC_DR_FILES = 1020;
inline constexpr int IDC_DR_SELECT_FILES = 1085;
inline constexpr int IDC_DR_FOLDER = 1025;
inline constexpr int IDC_DR_SELECT_FOLDER = 1088;
// The range is the number of chosen files, and the position counts the files already handled.
inline constexpr int IDC_DR_PROGRESS = 1173;

// --- 168: ownership export -------------------------------------------------------------------
inline constexpr int IDD_IDBELONG_EXPORT = 168;
inline constexpr int IDC_IE_UPLOADED_LABEL = 1489;
inline constexpr int IDC_IE_UPLOADED = 1490;
inline constexpr int IDC_IE_WAITING_LABEL = 1491;
inline constexpr int IDC_IE_WAITING = 1492;
inline constexpr int IDC_IE_FAILED_LABEL = 1493;
inline constexpr int IDC_IE_FAILED = 1494;
// This button and the next carry the same caption "下载", so only the id tells which rows are to be
// saved.
inline constexpr int IDC_IE_SAVE_WAITING = 1495;
inline constexpr int IDC_IE_SAVE_FAILED = 1496;

// --- 169: ownership query ----------------------------------------------------------------------
inline constexpr int IDD_IDBELONG_QUERY = 169;
// Governs the test-time pickers below, as 1544 does the upload-time pickers.
inline constexpr int IDC_IQ_TEST_TIME = 1542;
inline constexpr int IDC_IQ_TEST_FIRST_DAY = 1506;
inline constexpr int IDC_IQ_TEST_FIRST_TIME = 1512;
inline constexpr int IDC_IQ_TEST_LAST_DAY = 1507;
inline constexpr int IDC_IQ_TEST_LAST_TIME = 1513;
inline constexpr int IDC_IQ_UPLOAD_TIME = 1544;
inline constexpr int IDC_IQ_UPLOAD_FIRST_DAY = 1519;
inline constexpr int IDC_IQ_UPLOAD_FIRST_TIME = 1522;
inline constexpr int IDC_IQ_UPLOAD_LAST_DAY = 1520;
inline constexpr int IDC_IQ_UPLOAD_LAST_TIME = 1523;
inline constexpr int IDC_IQ_MODEL_LABEL = 1515;
inline constexpr int IDC_IQ_MODEL = 1514;
inline constexpr int IDC_IQ_STATE_LABEL = 1535;
inline constexpr int IDC_IQ_STATE = 1525;
inline constexpr int IDC_IQ_LATEST = 1516;
// Hidden in the template, unlike its counterpart 1384 in dialog 149.
inline constexpr int IDC_IQ_CLOUD_ONLY = 1517;
inline constexpr int IDC_IQ_QUERY = 1508;
inline constexpr int IDC_IQ_EXPORT = 1509;
// A right-aligned text, not a progress bar like 1173, so it takes strings rather than positions.
inline constexpr int IDC_IQ_PROGRESS = 1510;
inline constexpr int IDC_IQ_SUMMARY = 1518;
inline constexpr int IDC_IQ_LIST = 1505;

// The extern matters: a namespace-scope const is otherwise local to its source file, and the
// dialogs' sources could not link to these tables.
extern const pl::ui::DialogTemplate kTestDataExportDialog;
extern const pl::ui::DialogTemplate kDelRepeatIdDialog;
extern const pl::ui::DialogTemplate kIdBelongExportDialog;
extern const pl::ui::DialogTemplate kIdBelongQueryDialog;

}  // namespace production::res
