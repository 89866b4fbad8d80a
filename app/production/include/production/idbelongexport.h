// production/idbelongexport.h - IdBelongExport: the day's
// identity-attribution file of the station, the ownership check codes, and
// the folder creation the serial-number log and the settings window use.
//
// Who calls it: the session start-up opens the day's file (WriteFile), the
// main window's maker and dealer check asks again (WriteDayFile); the upload
// thread, the settings window, the platform requests and the export dialog
// make check codes. Any thread; the instance's mutex covers the file.
//
// Day file: "<folder>\%d%02d%02d-<maker code>-<dealer code>.txt" with the
// clock's local date, opened once per process and kept: the first day and
// codes win, later requests (other codes, a later day) use that file.
// Read-write, created when missing, never truncated, deny-write share,
// every write at the end. Codes holding "/", "\" or ".." are refused.
// Windows keeps the open file from being moved or deleted; here it can be,
// so before each line the path is checked and, when it no longer names a
// file, the same file (and its folder) is made again.
//
// Attribution line (MakeAttributionLine; BuildUploadText writes it): maker code "_" dealer code "_"
// device ID "_" Base64(trimmed model) "_" check code, CR LF; with an empty trimmed model the "_"
// and the Base64 part are left out. MakeAttributionLine gives it without the CR LF, or "" with
// `err` naming the missing secret. The check code is MakeCheckCode(maker "+" dealer "+" device ID
// "+" Base64 model), again without "+" and model when the model is empty.
//
// Check code: characters 9 to 24 of Md5HexString(text + salt), lower-cased,
// the salt being CheckCodeSalt (16 characters) of the secrets file. MD5 with
// a fixed salt is weak; the installer-tool platform verifies codes made so.
//
// Results:
//  - WriteFile/WriteDayFile: kRecordOk (also when the file was open
//    already), kRecordUnsafeName, or kRecordFileError with the platform's
//    cause text; the file stays closed on failure and a later call tries
//    again. The file name goes to the main log first.
//  - BuildUploadText: kRecordOk; kRecordFileError when no file was opened
//    yet (the box "归属信息没有建立", caption "警告"), or when the file taken
//    away cannot be opened again or the write failed (logged
//    "写设备ID归属文件失败" with the cause; a line the write cut short is
//    taken off again; the next line tries again);
//    kRecordSecretMissing when no check code can be made (nothing written);
//    kRecordUnsafeName when the device ID or a code holds a control byte
//    (logged, nothing written: the line would break apart).
//  - MakeCheckCode: the 16 characters, or "" with `err` naming the missing
//    entry (never a code made with an empty salt).
//  - EnsureFolder: true when the folder exists afterwards; makes every
//    missing parent first; "\" and "/" both separate.
#pragma once

#include <string>
#include <string_view>

#include "pl/file.h"
#include "pl/sync.h"
#include "production/recorderror.h"

namespace qvproduction::test {
// Closes the day file, so the next request opens one again.
void ResetIdBelongExport();
}  // namespace qvproduction::test

class IdBelongExport {
  public:
    static IdBelongExport& GetInstance();
    IdBelongExport(const IdBelongExport&) = delete;
    IdBelongExport& operator=(const IdBelongExport&) = delete;

    int WriteFile(std::string_view folder, std::string_view makerCode, std::string_view dealerCode,
                  RecordError* err = nullptr);
    int WriteDayFile(std::string_view folder, std::string_view makerCode,
                     std::string_view dealerCode, RecordError* err = nullptr);
    int BuildUploadText(std::string_view deviceId, std::string_view makerCode,
                        std::string_view dealerCode, std::string_view model);
    // Whether the day file was opened in this process.
    bool IsOpen();
    // The day file's path ("" until it was opened).
    std::string FilePath();

    // Whether the fields stay on one attribution line: none holds a control
    // byte (a line break or tab would end the line or start another).
    static bool FitsOneLine(std::string_view deviceId, std::string_view makerCode,
                            std::string_view dealerCode);
    static std::string MakeAttributionLine(std::string_view deviceId, std::string_view makerCode,
                                           std::string_view dealerCode, std::string_view model,
                                           RecordError* err = nullptr);
    static std::string MakeCheckCode(std::string_view text, RecordError* err = nullptr);
    static bool EnsureFolder(std::string_view path);

  private:
    friend void qvproduction::test::ResetIdBelongExport();
    IdBelongExport() = default;
    // Opens `path` in the day file's mode, its folder made first.
    bool OpenDayFile(std::string_view folder, const std::string& path, pl::FileError& error);

    pl::Mutex m_mutex;
    pl::File m_file;
    std::string m_folder;  // m_mutex; set with m_path
    std::string m_path;    // m_mutex; "" until the first successful open
};
