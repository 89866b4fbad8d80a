// Resources by id from the program's Qt resource file (resources.h).
#include "pl/ui/resources.h"

#include <QFile>
#include <map>
#include <mutex>

#include "pl/ui/qtext.h"

namespace pl::ui {

// An id without a file gives a null image.
QImage LoadIcon(int id) {
    return QImage(QStringLiteral(":/res/icon/%1.png").arg(id));
}

QImage LoadBitmap(int id) {
    QImage img(QStringLiteral(":/res/bitmap/%1.png").arg(id));
    if (img.isNull()) {
        img = QImage(QStringLiteral(":/res/bitmap/%1.bmp").arg(id));
    }
    return img;
}

std::string LoadString(int id) {
    // The file is read once, on the first call, and other threads wait for that. Afterwards the
    // table is never changed, so lookups need no lock. If the file can't be opened, the table
    // stays empty for good.
    static std::once_flag once;
    static std::map<int, std::string> table;
    std::call_once(once, [] {
        QFile f(QStringLiteral(":/res/strings.txt"));
        if (!f.open(QIODevice::ReadOnly)) {
            return;
        }
        for (const QByteArray& raw : f.readAll().split('\n')) {
            QString line = QString::fromUtf8(raw).trimmed();
            int tab = static_cast<int>(line.indexOf(QLatin1Char('\t')));
            bool ok = false;
            // Lines without a number before the first tab are skipped; for a repeated id the last
            // line wins.
            int key = tab > 0 ? line.left(tab).toInt(&ok) : 0;
            if (ok) {
                table[key] = FromQ(line.mid(tab + 1));
            }
        }
    });
    auto it = table.find(id);
    return it == table.end() ? std::string() : it->second;
}

}  // namespace pl::ui
