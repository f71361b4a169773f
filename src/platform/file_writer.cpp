#include "file_writer.h"
#include "logging.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>
#include <stdexcept>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif
#endif

namespace {
// The journal: a header naming the file it belongs to ([magic][file size][file mark]), then
// records of [payload length][checksum of the payload][payload], the payload being [edit count]
// and per edit [at][bytes erased][bytes inserted][the inserted bytes]; each edit replaces bytes of
// the text that the edits before it have made. Numbers are little-endian, 8 bytes each.
constexpr char kMagic[8] = {'K', 'A', 'S', 'S', 'A', 'J', '0', '1'};
constexpr qint64 kHeaderSize = 24;
constexpr qint64 kRecordHead = 16;
// Below this the file is written whole each time: as cheap as a record, and readable by anything.
constexpr qint64 kWholeBelow = 256 * 1024;
// The journal is folded into the file once its records pass half the file's size, or this many.
constexpr int kMaxRecords = 4096;
constexpr quint64 kPrime = 0x100000001b3ULL;

// A checksum over bytes given in pieces; where the pieces break does not change it.
class Checksum
{
public:
    void add(std::string_view bytes)
    {
        size_t i = 0;
        while (m_fill && i < bytes.size()) {
            m_word[m_fill++] = bytes[i++];
            if (m_fill == 8) {
                mix(m_word);
                m_fill = 0;
            }
        }
        for (; i + 8 <= bytes.size(); i += 8)
            mix(bytes.data() + i);
        while (i < bytes.size())
            m_word[m_fill++] = bytes[i++];
    }
    quint64 value() const
    {
        quint64 h = m_hash;
        for (size_t i = 0; i < m_fill; ++i)
            h = (h ^ quint8(m_word[i])) * kPrime;
        return h ^ m_fill;
    }

private:
    void mix(const char *w)
    {
        m_hash = (m_hash ^ qFromLittleEndian<quint64>(w)) * kPrime;
        m_hash ^= m_hash >> 31;
    }
    quint64 m_hash = 0xcbf29ce484222325ULL;
    char m_word[8] = {};
    size_t m_fill = 0;
};

using Pieces = std::vector<std::string_view>;

qint64 sizeOf(const Pieces &pieces)
{
    qint64 size = 0;
    for (std::string_view p : pieces)
        size += qint64(p.size());
    return size;
}

// What ties a journal to its file: the checksum of the file's size and of all its bytes, given
// to `each` piece by piece.
template <class Each> quint64 markOf(qint64 size, Each &&each)
{
    Checksum sum;
    char size8[8];
    qToLittleEndian<quint64>(quint64(size), size8);
    sum.add(std::string_view(size8, 8));
    each([&](std::string_view p) {
        sum.add(p);
        return true;
    });
    return sum.value();
}

// Hands the snapshot's text to `take` piece by piece: the values held in a file are read in
// chunks, so writing or summing the store never holds a second copy of them. Stops, returning
// false, when `take` does; a file that cannot be read throws std::runtime_error.
template <class Take> bool forEachPiece(const storeFile::Snapshot &snapshot, Take &&take)
{
    constexpr size_t chunk = 4 << 20;
    std::string buffer;
    const auto value = [&](const storeFile::Part &part) {
        if (part.value)
            return take(std::string_view(*part.value));
        const storeFile::DiskStretches text(part.disk);
        buffer.resize(std::min(chunk, text.size()));
        for (size_t at = 0; at < text.size(); at += buffer.size()) {
            const size_t n = std::min(buffer.size(), text.size() - at);
            text.read(at, buffer.data(), n);
            if (!take(std::string_view(buffer.data(), n)))
                return false;
        }
        return true;
    };
    if (!take(std::string_view("{")))
        return false;
    for (size_t i = 0; i < snapshot.size(); ++i) {
        if ((i && !take(std::string_view(","))) || !take(std::string_view(*snapshot[i].key)) ||
            !value(snapshot[i]))
            return false;
    }
    return take(std::string_view("}"));
}

qint64 sizeOf(const storeFile::Snapshot &snapshot)
{
    qint64 size = snapshot.empty() ? 2 : qint64(snapshot.size()) + 1;
    for (const storeFile::Part &part : snapshot)
        size += qint64(part.key->size() + part.size());
    return size;
}

quint64 markOf(const storeFile::Snapshot &snapshot)
{
    return markOf(sizeOf(snapshot), [&](auto &&take) { forEachPiece(snapshot, take); });
}

void putNumber(std::string &out, quint64 value)
{
    char bytes[8];
    qToLittleEndian<quint64>(value, bytes);
    out.append(bytes, 8);
}

quint64 numberAt(const char *p)
{
    return qFromLittleEndian<quint64>(p);
}

std::filesystem::path fsPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Renames over an existing file in one step (QFile::rename refuses to).
bool replaceWith(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(fsPath(from), fsPath(to), error);
    return !error;
}

// Makes a rename or removal in the folder last through a power cut, before the next step relies
// on it.
void syncFolder(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(path);
#endif
}

bool syncData(QFile &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_UNIX
    return ::fdatasync(file.handle()) == 0;
#else
    return true;
#endif
}

QString asideName(const QString &path, const QString &why)
{
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    QString target = path + "." + why + "-" + stamp;
    for (int i = 1; QFile::exists(target); ++i)
        target = path + "." + why + "-" + stamp + "-" + QString::number(i);
    return target;
}

// A text as pieces of others, changed edit by edit without copying a byte of it. A `Piece` has
// size(), substr() and remove_prefix(), as a string_view has.
template <class Piece> class PieceList
{
public:
    explicit PieceList(Piece base) : m_size(base.size())
    {
        if (base.size() > 0)
            m_pieces.push_back(base);
    }
    size_t size() const { return m_size; }
    const std::vector<Piece> &pieces() const { return m_pieces; }

    bool apply(size_t at, size_t erase, Piece insert)
    {
        if (at > m_size || erase > m_size - at)
            return false;
        size_t i = 0;
        size_t start = 0;
        while (i < m_pieces.size() && start + m_pieces[i].size() <= at)
            start += m_pieces[i++].size();
        if (i < m_pieces.size() && at > start) {
            const Piece whole = m_pieces[i];
            m_pieces[i] = whole.substr(0, at - start);
            m_pieces.insert(m_pieces.begin() + std::ptrdiff_t(++i), whole.substr(at - start));
        }
        for (size_t left = erase; left > 0;) {
            if (m_pieces[i].size() <= left) {
                left -= m_pieces[i].size();
                m_pieces.erase(m_pieces.begin() + std::ptrdiff_t(i));
            } else {
                m_pieces[i].remove_prefix(left);
                left = 0;
            }
        }
        if (insert.size() > 0)
            m_pieces.insert(m_pieces.begin() + std::ptrdiff_t(i), insert);
        m_size = m_size - erase + insert.size();
        return true;
    }

private:
    std::vector<Piece> m_pieces;
    size_t m_size = 0;
};

// The text as pieces of the file and of the journal.
class PieceText : public PieceList<std::string_view>
{
public:
    using PieceList::PieceList;

    void appendTo(std::string &out) const
    {
        for (std::string_view p : pieces())
            out.append(p);
    }

    QByteArray joined() const
    {
        QByteArray out;
        out.reserve(qsizetype(size()));
        for (std::string_view p : pieces())
            out.append(p.data(), qsizetype(p.size()));
        return out;
    }
};

// A stretch of a store file's stored bytes (`insert` null), or of a patch's insert.
struct FilePiece
{
    size_t from;
    size_t length;
    const std::string *insert;

    size_t size() const { return length; }
    FilePiece substr(size_t at, size_t n = std::string::npos) const
    {
        return {from + at, std::min(n, length - at), insert};
    }
    void remove_prefix(size_t n)
    {
        from += n;
        length -= n;
    }
};

// Applies the journal's whole records to `text`; returns where they end, and counts them.
qint64 replay(const QByteArray &journal, PieceText &text, int &records)
{
    qint64 at = kHeaderSize;
    const qint64 size = journal.size();
    const char *data = journal.constData();
    while (size - at >= kRecordHead) {
        const quint64 length = numberAt(data + at);
        if (length > quint64(size - at - kRecordHead) || length < 8)
            break; // cut short by a kill: it never counted
        const std::string_view payload(data + at + kRecordHead, size_t(length));
        Checksum sum;
        sum.add(payload);
        if (sum.value() != numberAt(data + at + 8))
            break;
        // Checked against a copy first, so that a record applies whole or not at all.
        PieceText next = text;
        quint64 count = numberAt(payload.data());
        size_t p = 8;
        bool ok = true;
        for (; ok && count > 0; --count) {
            if (payload.size() - p < 24) {
                ok = false;
                break;
            }
            const quint64 where = numberAt(payload.data() + p);
            const quint64 erase = numberAt(payload.data() + p + 8);
            const quint64 insert = numberAt(payload.data() + p + 16);
            p += 24;
            ok = insert <= payload.size() - p &&
                 next.apply(size_t(where), size_t(erase), payload.substr(p, size_t(insert)));
            p += size_t(insert);
        }
        if (!ok || p != payload.size())
            break;
        text = std::move(next);
        ++records;
        at += kRecordHead + qint64(length);
    }
    return at;
}

// One edit of a record: at `at` of the text so far, `erase` bytes give way to `insert`.
struct Edit
{
    quint64 at;
    quint64 erase;
    Pieces insert;
};
} // namespace

// The same edit as it changes one value's text: of the snapshot's part `part`, from `at`.
struct ValueEdit
{
    size_t part;
    size_t at;
    size_t erase;
    std::string_view insert;
    bool patched = false; // one of the patches of the part's text where an earlier file holds it
};

namespace {

size_t commonPrefix(std::string_view a, std::string_view b)
{
    constexpr size_t block = 4096;
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (n - i >= block && std::memcmp(a.data() + i, b.data() + i, block) == 0)
        i += block;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

size_t commonSuffix(std::string_view a, std::string_view b, size_t limit)
{
    constexpr size_t block = 4096;
    size_t i = 0;
    while (limit - i >= block &&
           std::memcmp(a.data() + a.size() - i - block, b.data() + b.size() - i - block, block) == 0)
        i += block;
    while (i < limit && a[a.size() - 1 - i] == b[b.size() - 1 - i])
        ++i;
    return i;
}

// How many bytes at the start of the file's text and of `b` agree, read a chunk at a time.
size_t commonPrefix(const storeFile::DiskStretches &a, std::string_view b)
{
    constexpr size_t chunk = 1 << 20;
    std::string buffer(std::min(chunk, std::min(a.size(), b.size())), '\0');
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i += buffer.size()) {
        const size_t take = std::min(buffer.size(), n - i);
        a.read(i, buffer.data(), take);
        const size_t same = commonPrefix(std::string_view(buffer.data(), take), b.substr(i, take));
        if (same < take)
            return i + same;
    }
    return n;
}

size_t commonSuffix(const storeFile::DiskStretches &a, std::string_view b, size_t limit)
{
    constexpr size_t chunk = 1 << 20;
    std::string buffer(std::min(chunk, limit), '\0');
    for (size_t i = 0; i < limit; i += buffer.size()) {
        const size_t take = std::min(buffer.size(), limit - i);
        a.read(a.size() - i - take, buffer.data(), take);
        const size_t same =
            commonSuffix(std::string_view(buffer.data(), take), b.substr(b.size() - i - take, take), take);
        if (same < take)
            return i + same;
    }
    return limit;
}

} // namespace

namespace storeFile {

void applyPatches(std::string &text, const std::vector<Patch> &patches)
{
    for (const Patch &p : patches) {
        if (p.at > text.size() || p.erase > text.size() - p.at)
            throw std::out_of_range("a change of a stored text does not fit it");
        text.replace(p.at, p.erase, p.insert);
    }
}

std::optional<std::span<const Patch>> patchesSince(const std::shared_ptr<const DiskText> &old,
                                                   const std::shared_ptr<const DiskText> &next)
{
    if (!old || !next)
        return std::nullopt;
    const DiskText &a = *old;
    const DiskText &b = *next;
    if (a.file != b.file || a.at != b.at || a.stored != b.stored || b.patches.size() < a.patches.size() ||
        !std::equal(a.patches.begin(), a.patches.end(), b.patches.begin()))
        return std::nullopt;
    return std::span(b.patches).subspan(a.patches.size());
}

} // namespace storeFile

namespace {

// What turns the text of `old` into that of `next`: for each value that changed, the stretch
// between what the two texts share at its start and at its end, or the patches added to it where
// a file holds it (the one `old` names, or the one `aliases` names for that part); new keys go
// before the '}'. None when a key left or moved, or a value a file holds changed otherwise, which
// a full write handles.
std::optional<std::vector<Edit>>
editsBetween(const storeFile::Snapshot &old, const storeFile::Snapshot &next,
             const std::vector<std::shared_ptr<const storeFile::DiskText>> &aliases,
             std::vector<ValueEdit> &changes)
{
    if (next.size() < old.size())
        return std::nullopt;
    std::vector<Edit> edits;
    quint64 at = 1; // in the old text
    qint64 moved = 0;
    for (size_t i = 0; i < old.size(); ++i) {
        if (old[i].key != next[i].key && *old[i].key != *next[i].key)
            return std::nullopt;
        at += old[i].key->size();
        const size_t aSize = old[i].size();
        const bool changed = !old[i].sameText(next[i]);
        if (changed && !next[i].value) {
            auto added = storeFile::patchesSince(old[i].disk, next[i].disk);
            const bool aliased = !added && i < aliases.size();
            if (aliased)
                added = storeFile::patchesSince(aliases[i], next[i].disk);
            if (!added)
                return std::nullopt;
            // Each patch is at a place of the value's text so far, which starts where it did.
            qint64 grown = 0;
            for (const storeFile::Patch &p : *added) {
                edits.push_back({quint64(qint64(at + p.at) + moved), p.erase, {p.insert}});
                changes.push_back({i, p.at, p.erase, p.insert, aliased});
                grown += qint64(p.insert.size()) - qint64(p.erase);
            }
            moved += grown;
        } else if (changed) {
            const std::string_view b = *next[i].value;
            // A value the file holds already is compared with it there; only a new one is in memory.
            const std::optional<storeFile::DiskStretches> inFile =
                old[i].disk ? std::optional(storeFile::DiskStretches(old[i].disk)) : std::nullopt;
            const std::string_view a = old[i].value ? std::string_view(*old[i].value) : std::string_view();
            const size_t head = inFile ? commonPrefix(*inFile, b) : commonPrefix(a, b);
            if (head != aSize || head != b.size()) {
                const size_t limit = std::min(aSize, b.size()) - head;
                const size_t tail = inFile ? commonSuffix(*inFile, b, limit) : commonSuffix(a, b, limit);
                const size_t erase = aSize - head - tail;
                const size_t insert = b.size() - head - tail;
                edits.push_back({quint64(qint64(at + head) + moved), erase, {b.substr(head, insert)}});
                changes.push_back({i, head, erase, b.substr(head, insert)});
                moved += qint64(insert) - qint64(erase);
            }
        }
        at += aSize + (i + 1 < old.size() ? 1 : 0);
    }
    if (next.size() > old.size()) {
        Edit added{quint64(qint64(at) + moved), 0, {}};
        for (size_t i = old.size(); i < next.size(); ++i) {
            if (!next[i].value)
                return std::nullopt;
            if (i)
                added.insert.push_back(",");
            added.insert.push_back(*next[i].key);
            added.insert.push_back(*next[i].value);
        }
        edits.push_back(std::move(added));
    }
    return edits;
}

// One record's bytes as pieces: its head, then the payload.
struct Record
{
    std::vector<std::string> numbers; // the pieces' own bytes
    Pieces pieces;
    qint64 size = 0;
};

Record recordOf(const std::vector<Edit> &edits)
{
    Record out;
    out.numbers.reserve(edits.size() + 2);
    std::string count;
    putNumber(count, edits.size());
    out.numbers.push_back(std::move(count));
    Pieces payload{out.numbers.back()};
    for (const Edit &e : edits) {
        std::string head;
        putNumber(head, e.at);
        putNumber(head, e.erase);
        putNumber(head, quint64(sizeOf(e.insert)));
        out.numbers.push_back(std::move(head));
        payload.push_back(out.numbers.back());
        payload.insert(payload.end(), e.insert.begin(), e.insert.end());
    }
    Checksum sum;
    for (std::string_view p : payload)
        sum.add(p);
    std::string head;
    putNumber(head, quint64(sizeOf(payload)));
    putNumber(head, sum.value());
    out.numbers.push_back(std::move(head));
    out.pieces.push_back(out.numbers.back());
    out.pieces.insert(out.pieces.end(), payload.begin(), payload.end());
    out.size = sizeOf(out.pieces);
    return out;
}
} // namespace

namespace storeFile {

namespace {
// Moves all `n` bytes at `at` by `io(at, bytes, left)`, a pread or pwrite that may move fewer, or
// be interrupted; false once it fails or moves none.
template <class Bytes, class Io> bool wholly(qint64 at, Bytes *bytes, size_t n, Io io)
{
    while (n > 0) {
        const ssize_t moved = io(at, bytes, n);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            return false;
        bytes += moved;
        n -= size_t(moved);
        at += moved;
    }
    return true;
}
} // namespace

std::shared_ptr<const DiskFile> DiskFile::open(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::shared_ptr<const DiskFile>(new DiskFile(fd));
#else
    Q_UNUSED(path);
    return nullptr;
#endif
}

std::shared_ptr<DiskFile> DiskFile::unnamedIn(const QString &folder)
{
#if defined(Q_OS_LINUX) && defined(O_TMPFILE)
    const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    return std::shared_ptr<DiskFile>(new DiskFile(fd));
#else
    Q_UNUSED(folder);
    return nullptr;
#endif
}

bool DiskFile::write(qint64 at, const char *data, size_t n)
{
#ifdef Q_OS_UNIX
    return wholly(at, data, n, [this](qint64 from, const char *bytes, size_t left) {
        return ::pwrite(m_fd, bytes, left, off_t(from));
    });
#else
    Q_UNUSED(at);
    Q_UNUSED(data);
    return n == 0;
#endif
}

bool DiskFile::mapOver(char *address, qint64 at, size_t n) const
{
#ifdef Q_OS_LINUX
    return n == 0 || ::mmap(address, n, PROT_READ, MAP_SHARED | MAP_FIXED, m_fd, off_t(at)) != MAP_FAILED;
#else
    Q_UNUSED(address);
    Q_UNUSED(at);
    return n == 0;
#endif
}

DiskFile::~DiskFile()
{
#ifdef Q_OS_UNIX
    ::close(m_fd);
#endif
}

bool DiskFile::read(qint64 at, char *out, size_t n) const
{
#ifdef Q_OS_UNIX
    return wholly(at, out, n, [this](qint64 from, char *bytes, size_t left) {
        return ::pread(m_fd, bytes, left, off_t(from));
    });
#else
    Q_UNUSED(at);
    Q_UNUSED(out);
    return n == 0;
#endif
}

std::string DiskText::read() const
{
    std::string out(size, '\0');
    if (patches.empty()) {
        if (!file->read(at, out.data(), stored))
            throw std::runtime_error("the store file cannot be read back");
    } else {
        // Not owned: this text outlives the reader made here.
        const std::shared_ptr<const DiskText> self(std::shared_ptr<const DiskText>(), this);
        DiskStretches(self).read(0, out.data(), size);
    }
    return out;
}

DiskText DiskText::patched(std::vector<Patch> more) const
{
    DiskText out = *this;
    for (Patch &p : more) {
        if (p.at > out.size || p.erase > out.size - p.at)
            throw std::out_of_range("a change of a stored text does not fit it");
        out.size = out.size - p.erase + p.insert.size();
        out.patches.push_back(std::move(p));
    }
    return out;
}

DiskStretches::DiskStretches(std::shared_ptr<const DiskText> text) : m_text(std::move(text))
{
    PieceList<FilePiece> list(FilePiece{0, m_text->stored, nullptr});
    for (const Patch &p : m_text->patches) {
        if (!list.apply(p.at, p.erase, FilePiece{0, p.insert.size(), &p.insert}))
            throw std::logic_error("a change of a stored text does not fit it");
    }
    size_t start = 0;
    m_pieces.reserve(list.pieces().size());
    for (const FilePiece &piece : list.pieces()) {
        m_pieces.push_back({start, piece.from, piece.length, piece.insert});
        start += piece.length;
    }
}

void DiskStretches::read(size_t from, char *out, size_t n) const
{
    if (from > size() || n > size() - from)
        throw std::out_of_range("a stretch past the end of a stored text");
    if (n == 0)
        return;
    // The piece holding `from`, then those after it.
    auto p = std::upper_bound(m_pieces.begin(), m_pieces.end(), from,
                              [](size_t at, const Piece &piece) { return at < piece.start; });
    for (--p; n > 0; ++p) {
        const size_t within = from - p->start;
        const size_t take = std::min(n, p->size - within);
        if (p->insert)
            std::memcpy(out, p->insert->data() + p->from + within, take);
        else if (!m_text->file->read(m_text->at + qint64(p->from + within), out, take))
            throw std::runtime_error("the store file cannot be read back");
        out += take;
        from += take;
        n -= take;
    }
}

QString journalPath(const QString &path)
{
    return path + ".journal";
}

Loaded readOrCreate(const QString &path, bool repair)
{
    Loaded result;
    if (path.isEmpty())
        return result;
    const QFileInfo info(path);
    if (repair && !QDir().mkpath(info.absolutePath()))
        return result;
    const QString next = path + ".next";
    const QString journal = journalPath(path);
    QString basePath = path;
    if (QFile::exists(next)) {
        // A full write stopped after its new file was whole: that file holds the newest content,
        // and the journal, if any, was the old file's.
        basePath = next;
        if (repair && (!QFile::exists(journal) || QFile::remove(journal)) && replaceWith(next, path)) {
            syncFolder(path);
            basePath = path;
        }
    }
    QFile file(basePath);
    if (!file.exists()) {
        if (!repair || !file.open(QIODevice::WriteOnly))
            return result;
        result.outcome = Outcome::Created;
        if (QFile::exists(journal)) {
            const QString aside = asideName(journal, "orphaned");
            qCWarning(lcStore) << "store journal" << journal << "has no file; kept aside as" << aside;
            QFile::rename(journal, aside);
        }
        return result;
    }
    auto mapped = std::make_unique<QFile>(basePath);
    if (!mapped->open(QIODevice::ReadOnly))
        return result;
    result.outcome = Outcome::Read;
    const qint64 size = mapped->size();
    if (size > 0) {
        if (const uchar *data = mapped->map(0, size)) {
            result.m_view = std::string_view(reinterpret_cast<const char *>(data), size_t(size));
            result.m_file = std::move(mapped);
        } else {
            result.m_copy = mapped->readAll();
            result.m_view = std::string_view(result.m_copy.constData(), size_t(result.m_copy.size()));
        }
    }
    result.journal.baseSize = qint64(result.m_view.size());
    if (basePath == path)
        result.disk = DiskFile::open(path);
    if (basePath != path || !QFile::exists(journal))
        return result;

    QFile journalFile(journal);
    QByteArray bytes;
    if (journalFile.open(QIODevice::ReadOnly))
        bytes = journalFile.readAll();
    const bool belongs = bytes.size() >= kHeaderSize && std::memcmp(bytes.constData(), kMagic, 8) == 0 &&
                         numberAt(bytes.constData() + 8) == quint64(result.journal.baseSize) &&
                         numberAt(bytes.constData() + 16) ==
                             markOf(qint64(result.m_view.size()), [&](auto &&take) { take(result.m_view); });
    if (!belongs) {
        if (repair) {
            const QString aside = asideName(journal, "unmatched");
            qCWarning(lcStore) << "store journal" << journal << "belongs to another file; kept aside as"
                               << aside;
            QFile::rename(journal, aside);
        }
        return result;
    }
    PieceText text(result.m_view);
    result.journal.length = replay(bytes, text, result.journal.records);
    if (result.journal.length < bytes.size())
        qCWarning(lcStore) << "store journal" << journal << "ends with"
                           << bytes.size() - result.journal.length
                           << "bytes of a record never finished; left out";
    if (result.journal.records > 0) {
        QByteArray whole = text.joined();
        // The file's own bytes stay mapped beside the text: the values the journal left alone
        // are read back from there.
        if (result.m_file)
            result.m_base = result.m_view;
        else
            result.disk.reset();
        result.m_copy = std::move(whole);
        result.m_view = std::string_view(result.m_copy.constData(), size_t(result.m_copy.size()));
    }
    return result;
}

std::optional<std::string> readWhole(const QString &path)
{
    Loaded file = readOrCreate(path, false);
    if (file.outcome != Outcome::Read)
        return std::nullopt;
    return std::string(file.bytes());
}

void Loaded::release()
{
    m_view = {};
    m_base = {};
    m_file.reset(); // unmaps and closes
    m_copy = QByteArray();
}

QString keepAside(const QString &path)
{
    const QString target = asideName(path, "unreadable");
    if (!QFile::rename(path, target))
        return QString();
    if (QFile::exists(journalPath(path)))
        QFile::rename(journalPath(path), target + ".journal");
    return target;
}

QString documentsCachePath()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        return QString();
    return QDir(docs).filePath("cache");
}

} // namespace storeFile

namespace {
QString lockErrorText(QLockFile::LockError error)
{
    switch (error) {
    case QLockFile::NoError:
        return QStringLiteral("no error");
    case QLockFile::LockFailedError:
        return QStringLiteral("held by another instance");
    case QLockFile::PermissionError:
        return QStringLiteral("permission denied (read-only folder or file system?)");
    case QLockFile::UnknownError:
        break;
    }
    return QStringLiteral("unknown error (full disk?)");
}
// What the file system says about itself, since Qt reports some write failures as "Unknown error".
QString diskState(const QString &path, qint64 needed)
{
    const QStorageInfo info(QFileInfo(path).absolutePath());
    if (!info.isValid())
        return QString();
    if (info.isReadOnly())
        return QStringLiteral(" (read-only file system)");
    if (info.bytesAvailable() < needed)
        return QStringLiteral(" (the disk is full: %1 bytes free, %2 needed)")
            .arg(info.bytesAvailable())
            .arg(needed);
    return QString();
}

bool writePieces(QFileDevice &file, const Pieces &pieces)
{
    for (std::string_view piece : pieces) {
        if (file.write(piece.data(), qint64(piece.size())) != qint64(piece.size()))
            return false;
    }
    return true;
}
} // namespace

FileWriter::FileWriter(const QString &path, StatusHandler onStatus, SettledHandler onSettled)
    : m_path(path), m_lock(path + ".lock"), m_onStatus(std::move(onStatus)), m_onSettled(std::move(onSettled))
{
    if (path.isEmpty())
        return;
    // A stale lock left by a crashed instance is taken over; a live one keeps us read-only.
    m_lock.setStaleLockTime(0);
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_locked = m_lock.tryLock(0);
    if (!m_locked && m_lock.error() == QLockFile::LockFailedError) {
        qCWarning(lcStore) << "store" << path << "is in use by another instance; changes stay in memory";
        return;
    }
    // Any other failure to lock (read-only folder, full disk) is a write failure: the worker
    // reports it with its cause and keeps trying.
    m_writable = true;
    m_worker = std::thread([this] { run(); });
}

FileWriter::~FileWriter()
{
    if (!m_writable)
        return;
    flush();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join();
    if (m_locked)
        m_lock.unlock();
}

void FileWriter::resume(std::shared_ptr<const storeFile::Snapshot> onDisk, storeFile::Journal journal)
{
    std::lock_guard lock(m_mutex);
    m_onDisk = std::move(onDisk);
    m_aliases.clear();
    m_journal = journal;
}

void FileWriter::submit(Produce produce)
{
    if (!m_writable)
        return;
    {
        std::lock_guard lock(m_mutex);
        // The overtaken snapshot may hold the last reference to a large value: the worker frees it.
        if (m_produce)
            m_discarded.push_back(std::move(m_produce));
        m_produce = std::move(produce);
        ++m_submitted;
    }
    m_wake.notify_one();
}

void FileWriter::flush()
{
    if (!m_writable)
        return;
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_busy && m_attempted == m_submitted; });
}

quint64 FileWriter::writesDone() const
{
    std::lock_guard lock(m_mutex);
    return m_done;
}

void FileWriter::setRetryInterval(int ms)
{
    std::lock_guard lock(m_mutex);
    m_retryMs = ms;
}

bool FileWriter::lock(QString &cause)
{
    if (!m_locked) {
        m_locked = m_lock.tryLock(0);
        if (!m_locked) {
            cause = QStringLiteral("cannot create the lock file %1: %2%3")
                        .arg(m_path + ".lock", lockErrorText(m_lock.error()), diskState(m_path, 0));
            return false;
        }
    }
    return true;
}

bool FileWriter::writeWhole(const storeFile::Snapshot &snapshot, QString &cause)
{
    const qint64 size = sizeOf(snapshot);
    const QString journal = storeFile::journalPath(m_path);
    const QString next = m_path + ".next";
    // With a journal beside it the file cannot be replaced in one step: the new content goes to
    // a file of its own first, which stands for the store from then on, until it has taken the
    // file's place.
    const bool viaNext = m_journal.length > 0 || QFile::exists(journal) || QFile::exists(next);
    const QString target = viaNext ? next : m_path;
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        cause = QStringLiteral("cannot create a new file beside %1: %2%3")
                    .arg(m_path, file.errorString(), diskState(m_path, size));
        return false;
    }
    if (!forEachPiece(snapshot, [&](std::string_view piece) { return writePieces(file, {piece}); })) {
        cause =
            QStringLiteral("cannot write %1: %2%3").arg(m_path, file.errorString(), diskState(m_path, size));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        cause = QStringLiteral("cannot replace %1: %2%3")
                    .arg(target, file.errorString(), diskState(m_path, size));
        return false;
    }
    if (viaNext) {
        syncFolder(next);
        if (QFile::exists(journal) && !QFile::remove(journal)) {
            cause = QStringLiteral("cannot remove %1%2").arg(journal, diskState(m_path, 0));
            return false;
        }
        m_journal.length = 0;
        syncFolder(journal);
        if (!replaceWith(next, m_path)) {
            cause = QStringLiteral("cannot rename %1 over %2%3").arg(next, m_path, diskState(m_path, 0));
            return false;
        }
        syncFolder(m_path);
    }
    m_journal = {size, 0, 0};
    return true;
}

bool FileWriter::write(const std::shared_ptr<const storeFile::Snapshot> &snapshot, QString &cause)
{
    if (!lock(cause))
        return false;
    std::optional<std::vector<Edit>> edits;
    std::vector<ValueEdit> changes;
    if (m_onDisk && !QFile::exists(m_path + ".next"))
        edits = editsBetween(*m_onDisk, *snapshot, m_aliases, changes);
    bool ok = true;
    bool whole = false;
    if (!edits) {
        ok = whole = writeWhole(*snapshot, cause);
    } else if (!edits->empty()) {
        const Record record = recordOf(*edits);
        const qint64 header = m_journal.length > 0 ? 0 : kHeaderSize;
        if (m_journal.baseSize < kWholeBelow || m_journal.records >= kMaxRecords ||
            m_journal.length + header + record.size > kHeaderSize + m_journal.baseSize / 2) {
            ok = whole = writeWhole(*snapshot, cause);
        } else {
            const QString path = storeFile::journalPath(m_path);
            if (m_journal.length == 0) {
                // A new journal appears whole, with its first record, or not at all.
                std::string head(kMagic, 8);
                putNumber(head, quint64(m_journal.baseSize));
                putNumber(head, markOf(*m_onDisk));
                QSaveFile file(path);
                ok = file.open(QIODevice::WriteOnly) && writePieces(file, {head}) &&
                     writePieces(file, record.pieces) && file.commit();
                if (ok)
                    syncFolder(path);
                else
                    cause = QStringLiteral("cannot write %1: %2%3")
                                .arg(path, file.errorString(), diskState(path, header + record.size));
            } else {
                QFile file(path);
                // Anything past the last whole record is a record cut short: it goes first.
                ok = file.open(QIODevice::ReadWrite) &&
                     (file.size() == m_journal.length || file.resize(m_journal.length)) &&
                     file.seek(m_journal.length) && writePieces(file, record.pieces) && syncData(file);
                if (!ok) {
                    cause = QStringLiteral("cannot write %1: %2%3")
                                .arg(path, file.errorString(), diskState(path, record.size));
                    if (file.isOpen())
                        file.resize(m_journal.length);
                }
            }
            if (ok) {
                m_journal.length += header + record.size;
                ++m_journal.records;
            }
        }
    }
    if (ok)
        m_onDisk = whole ? settle(snapshot) : settlePatched(snapshot, changes);
    return ok;
}

std::shared_ptr<const storeFile::Snapshot>
FileWriter::settlePatched(std::shared_ptr<const storeFile::Snapshot> written,
                          const std::vector<ValueEdit> &changes)
{
    std::vector<storeFile::Settled> settled;
    storeFile::Snapshot parts;
    for (size_t c = 0; c < changes.size();) {
        const size_t i = changes[c].part;
        const storeFile::Part &before = (*m_onDisk)[i];
        const storeFile::Part &now = (*written)[i];
        if (parts.empty())
            parts = *written;
        if (changes[c].patched) {
            // Patches of the text an earlier file held: the same patches of the newer file's.
            std::vector<storeFile::Patch> added;
            for (; c < changes.size() && changes[c].part == i; ++c)
                added.push_back({changes[c].at, changes[c].erase, std::string(changes[c].insert)});
            parts[i].disk =
                std::make_shared<const storeFile::DiskText>(before.disk->patched(std::move(added)));
            m_aliases[i] = now.disk;
            continue;
        }
        if (i < m_aliases.size())
            m_aliases[i] = nullptr; // it no longer reads as the part does
        const ValueEdit &change = changes[c++];
        if (!before.disk || !now.value || now.value->size() < storeFile::kOnDiskFrom)
            continue;
        storeFile::DiskText patched = *before.disk;
        patched.size = now.value->size();
        patched.patches.push_back({change.at, change.erase, std::string(change.insert)});
        auto text = std::make_shared<const storeFile::DiskText>(std::move(patched));
        settled.push_back({now, text});
        parts[i] = {now.key, nullptr, std::move(text)};
    }
    if (m_onSettled && !settled.empty())
        m_onSettled(std::move(settled));
    return parts.empty() ? written : std::make_shared<const storeFile::Snapshot>(std::move(parts));
}

std::shared_ptr<const storeFile::Snapshot>
FileWriter::settle(std::shared_ptr<const storeFile::Snapshot> written)
{
    std::shared_ptr<const storeFile::DiskFile> file;
    std::vector<storeFile::Settled> settled;
    storeFile::Snapshot parts = *written;
    m_aliases.assign(parts.size(), nullptr);
    qint64 at = 1;
    for (size_t i = 0; i < parts.size(); ++i) {
        storeFile::Part &part = parts[i];
        at += qint64(part.key->size());
        if (part.size() >= storeFile::kOnDiskFrom) {
            if (!file && !(file = storeFile::DiskFile::open(m_path))) {
                m_aliases.clear();
                return written;
            }
            auto now = std::make_shared<const storeFile::DiskText>(
                storeFile::DiskText::inFile(file, at, part.size()));
            settled.push_back({part, now});
            // The store may patch the text where the older file holds it before it hears of this.
            m_aliases[i] = part.disk;
            part = {part.key, nullptr, std::move(now)};
        }
        at += qint64(part.size()) + 1;
    }
    if (settled.empty())
        return written;
    if (m_onSettled)
        m_onSettled(std::move(settled));
    return std::make_shared<const storeFile::Snapshot>(std::move(parts));
}

void FileWriter::run()
{
    std::unique_lock lock(m_mutex);
    const auto newer = [this] { return m_stop || m_attempted != m_submitted; };
    for (;;) {
        bool retry = false;
        if (m_attempted == m_submitted) {
            if (m_stop) {
                lock.unlock();
                // At the end the file takes the journal in, so that it holds the whole store
                // again for anything that reads it.
                QString cause;
                try {
                    if (m_onDisk && !m_failed && m_journal.length > 0 && !writeWhole(*m_onDisk, cause))
                        qCWarning(lcStore).noquote() << "store journal not folded into the file:" << cause;
                } catch (const std::exception &e) {
                    // The file and its journal stay as they are: the next start reads them.
                    qCWarning(lcStore) << "store journal not folded into the file:" << e.what();
                }
                return;
            }
            if (!m_failed) {
                m_wake.wait(lock, newer);
                continue;
            }
            if (m_wake.wait_for(lock, std::chrono::milliseconds(m_retryMs), newer))
                continue;
            retry = true;
        }
        std::vector<Produce> discarded = std::move(m_discarded);
        m_discarded.clear();
        const quint64 generation = retry ? m_attempted : m_submitted;
        Produce produce = retry ? Produce() : std::move(m_produce);
        std::shared_ptr<const storeFile::Snapshot> snapshot = retry ? m_failedSnapshot : nullptr;
        m_busy = true;
        lock.unlock();

        discarded.clear();
        bool ok = false;
        QString cause;
        try {
            if (produce)
                snapshot = std::make_shared<const storeFile::Snapshot>(produce());
            ok = snapshot && write(snapshot, cause);
        } catch (const std::exception &e) {
            cause = QStringLiteral("cannot encode the store: %1").arg(QString::fromUtf8(e.what()));
        }

        lock.lock();
        const bool changed = ok == m_failed || (!ok && cause != m_lastCause);
        m_busy = false;
        m_attempted = generation;
        m_failed = !ok;
        m_failedSnapshot = ok ? nullptr : std::move(snapshot);
        m_lastCause = ok ? QString() : cause;
        if (ok)
            ++m_done;
        m_idle.notify_all();
        if (changed) {
            lock.unlock();
            if (ok)
                qCInfo(lcStore) << "store" << m_path << "written again";
            else
                qCWarning(lcStore).noquote() << "store write failed:" << cause << "- retrying";
            if (m_onStatus)
                m_onStatus(ok, cause);
            lock.lock();
        }
    }
}
