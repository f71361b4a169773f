// Pictures for a seeded catalogue: Base64 PNG texts of about a given length, for trying a shop
// whose products carry photos.

#include "catalogue_edit.h"

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <QtEndian>

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

namespace emu {

namespace {

quint32 crc32Of(const QByteArray &data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char b : data)
        c = table[(c ^ uchar(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    QByteArray chunk(type, 4);
    chunk += data;
    char length[4];
    qToBigEndian(quint32(data.size()), length);
    png.append(length, 4);
    png += chunk;
    char crc[4];
    qToBigEndian(crc32Of(chunk), crc);
    png.append(crc, 4);
}

// An RGB picture of noise, which does not compress: its PNG is about as long as its pixels.
QByteArray noisePng(int side, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray rows;
    rows.reserve(side * (1 + side * 3));
    for (int y = 0; y < side; ++y) {
        rows.append('\0'); // no filter
        for (int x = 0; x < side * 3; ++x)
            rows.append(char(random.bounded(256)));
    }
    QByteArray header(13, '\0');
    qToBigEndian(quint32(side), header.data());
    qToBigEndian(quint32(side), header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", qCompress(rows, 1).mid(4)); // the zlib stream without Qt's length
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace

void addCataloguePictures(QSqlDatabase db, int count, int textBytes)
{
    if (count <= 0)
        return;
    // A few different pictures, taken in turn.
    const int side = std::max(1, int(std::sqrt(double(textBytes) * 3 / 4 / 3)));
    std::vector<std::string> pictures;
    for (quint32 k = 0; k < 16; ++k)
        pictures.push_back(noisePng(side, k + 1).toBase64().toStdString());

    QSqlQuery read(db);
    read.setForwardOnly(true);
    read.exec("SELECT product_id, item FROM products ORDER BY pos");
    std::vector<std::pair<QString, std::string>> changed;
    while (read.next() && int(changed.size()) < count) {
        nlohmann::ordered_json item =
            nlohmann::ordered_json::parse(read.value(1).toString().toStdString(), nullptr, false);
        if (!item.is_object() || item.value("is_group", false))
            continue;
        item["product_image"] = pictures[changed.size() % pictures.size()];
        changed.emplace_back(read.value(0).toString(), item.dump());
    }
    read.finish();
    db.transaction();
    QSqlQuery write(db);
    write.prepare("UPDATE products SET item = ? WHERE product_id = ?");
    for (const auto &[id, item] : changed) {
        write.addBindValue(QString::fromStdString(item));
        write.addBindValue(id);
        write.exec();
    }
    db.commit();
}

} // namespace emu
