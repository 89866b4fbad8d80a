// legacy/labelprinters.h - the main window's direct label printers: a
// Postek label, a TSC label and a QR-code label on either, printed through
// the printer makers' libraries (legacy/printerentrypoints.h) instead of
// the label library.
//
// Nothing in the program calls them and the main window never loads the
// two libraries, so in the program every entry point stays null and each
// routine answers -1 before any call. Tests load and bind the libraries
// through legacy::test.
//
// The routines run on the flow's test thread; the entry points are bound
// before (BindPrinterLibraries) and not changed while a routine runs. They
// report by result only: nothing goes to the status box or the log.
//
// Results:
//   PrintQrLabel      0 (also after a refused call; the port is closed);
//                     -1 a library entry missing, or a short ID or model
//                     holding a double quote or a control byte for the TSC
//                     printer (nothing sent); 0 without printing for a printer
//                     name starting with neither "PO" nor "Gp" (any case).
//   PrintPostekLabel  0; -1 port not opened or buffer not cleared, -2 label
//                     height, -3 width, -4 darkness, -5 barcode, -6 ID text,
//                     -7 model caption, -8 model, -9 print; every return
//                     after an opened port closes it.
//   PrintTscLabel     0; -1 port not opened (or an entry missing).
#pragma once

#include <string>

#include "legacy/printerentrypoints.h"
#include "pl/module.h"

struct OptionValues;

namespace legacy {

// Looks up the 28 entry points in the Postek and the TSC library (either
// may be null: its entries are null then).
void BindPrinterLibraries(const pl::Library* postek, const pl::Library* tsc);
const PrinterEntryPoints& PrinterEntries();

// The short ID of a label: the last 9 characters when the fifth is "0",
// else the last 10.
std::string PrinterShortId(const std::string& deviceId);

int PrintQrLabel(const std::string& printerName, const std::string& deviceId,
                 const std::string& model);
// `layout`: the label layout (OptionValues); `printSwitch`: bPrint.
int PrintPostekLabel(const std::string& printerName, const std::string& deviceId,
                     const std::string& model, int layoutIndex, const OptionValues& layout,
                     int printSwitch);
int PrintTscLabel(const std::string& printerName, const std::string& deviceId,
                  const std::string& model, int layoutIndex, const OptionValues& layout,
                  int printSwitch);

namespace test {
// Loads "WINPSK.dll" and "tsclib.dll" from the program folder and binds
// them; true when both loaded. Unload unbinds and frees them.
bool LoadPrinterLibraries();
void UnloadPrinterLibraries();
}  // namespace test

}  // namespace legacy
