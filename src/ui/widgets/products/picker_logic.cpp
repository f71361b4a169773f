/*
 * Free functions with no state of their own that turn codes, texts and JSON into results and leave
 * acting on them to the caller. ProductList::handleScan asks scanAction twice, before and after it
 * looks up the barcode. Only whenSubstringsReady may leave the calling thread, and its result then
 * comes back as a queued call.
 */
#include "picker_logic.h"

#include <QCoreApplication>
#include <QPointer>

#include "utils/worker.h"

QString markingKey(const QString &code)
{
    const qsizetype n = code.size();
    qsizetype from = 0;
    qsizetype len = 14;
    switch (n) {
    case 29:
        len = 21;
        break;
    case 31:
    case 35:
        len = 25;
        break;
    case 37:
    case 83:
        len = 31;
        break;
    case 90:
        len = 38;
        break;
    // Other lengths take the first 14 characters, or 15 from index 1 when the code starts with
    // "01"; the lengths listed above ignore that prefix.
    default:
        if (code.startsWith(QStringLiteral("01"))) {
            from = 1;
            len = 15;
        }
        break;
    }
    // mid() would return a shortened key instead: a 15-character code starting with "01" needs 1 +
    // 15 = 16, so it gives an empty key.
    if (n < from + len)
        return QString();
    return code.mid(from, len);
}

ScanAction scanAction(const QString &code, const QString &scanTarget, bool visible, size_t matches,
                      bool onlyMatchMarked)
{
    // Tested before the match count, so a caller can pass a placeholder count to learn whether the
    // code is ignored before it searches.
    if (code.isEmpty() || scanTarget != QStringLiteral("sell") || !visible || code.size() >= 15)
        return ScanAction::Ignore;
    if (matches == 0)
        return ScanAction::NotFound;
    if (matches == 1)
        return onlyMatchMarked ? ScanAction::OpenMarking : ScanAction::Add;
    return ScanAction::ShowMatches;
}

std::optional<ScanTakenBack> withoutScannedCode(const QString &text, int caret, const QString &code)
{
    // Text "ab123" with caret 5 and code "123" gives start 2, so the result is "ab" with the caret
    // at 2.
    const qsizetype start = qsizetype(caret) - code.size();
    if (code.isEmpty() || caret > text.size() || start < 0 ||
        QStringView(text).mid(start, code.size()) != code)
        return std::nullopt;
    return ScanTakenBack{text.left(start) + text.mid(caret), int(start)};
}

Json navJson(int depth, const QStringList &labels, const QStringList &ids)
{
    Json labelsJson = Json::array();
    for (const QString &l : labels)
        labelsJson.push_back(toStdString(l));
    Json idsJson = Json::array();
    for (const QString &id : ids)
        idsJson.push_back(toStdString(id));
    Json nav = Json::object();
    nav["indexGroupC"] = depth;
    nav["groupLabelsC"] = std::move(labelsJson);
    nav["pathCategoryC"] = std::move(idsJson);
    return nav;
}

QStringList textList(const Json &j)
{
    QStringList out;
    if (j.is_array())
        for (const Json &v : j)
            if (v.is_string())
                out << toQString(v.get<std::string>());
    return out;
}

bool searchFinds(const Product &p, const QString &lowerText)
{
    return p.product_name.toLower().contains(lowerText) || p.classifier_class_code.contains(lowerText) ||
           p.product_barcode.contains(lowerText);
}

void whenSubstringsReady(QObject *receiver, std::shared_ptr<const CatalogueIndex> index, bool now,
                         SubstringsReady done)
{
    // Here done runs before this function returns, so the receiver must already hold the state
    // done relies on.
    if (index->substringsReady() || now) {
        done(index, &index->substrings());
        return;
    }
    QPointer<QObject> self(receiver);
    workerPool().start([self, index = std::move(index), done = std::move(done)] {
        const SubstringIndex *substrings = &index->substrings();
        // Queued to qApp because the receiver may be destroyed while the pool thread works; self
        // is tested on the UI thread. The captured index keeps the substrings pointer valid while
        // done runs.
        QMetaObject::invokeMethod(
            qApp,
            [self, index, substrings, done] {
                if (self)
                    done(index, substrings);
            },
            Qt::QueuedConnection);
    });
}
