// session/authdlg.h - CAuthDlg, the settings-unlock dialog.
//
// The settings window runs it modally from its unlock button and treats its
// settings as unlocked only when DoModal returns IDOK; any other end leaves
// them locked. Runs on the GUI thread.
//
// The unlock password is a verify-only station secret: the entry
// "SettingsUnlockPassword" of the secrets file holds its PBKDF2 hash (set
// with `plsecret set-hash SettingsUnlockPassword`). On OK the typed text
// (CP936 bytes) is refused with "密码超过长度!" when it has 128 bytes or
// more; otherwise it is compared exactly (every byte, letter case included,
// an empty text like any other) in constant time. A wrong password shows
// "解锁失败，密码错误!" and leaves the text as typed; without the entry the
// dialog shows "未配置解锁密码，无法解锁!" and stays locked. No attempt
// counter, no delay. The typed text never leaves the dialog, is never logged
// and its copy is wiped after the comparison.
#pragma once

#include "pl/ui/dialog.h"

class CAuthDlg : public pl::ui::Dialog {
  public:
    explicit CAuthDlg(pl::ui::Wnd* parent = nullptr);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
};
