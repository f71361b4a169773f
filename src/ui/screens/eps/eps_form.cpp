/*
 * Builds a credential form from its spec and moves the values between the input fields, a JSON
 * record in storage and the secret store. Construction ends by starting load(), which fills the
 * fields; a press goes through handleButtonPress(), which marks empty fields and then either
 * refuses or starts save(). Both coroutines pair m_spec.fields with the edits by index, so the two
 * must keep the same length and order. The form can be destroyed while the secret store answers,
 * so after such a wait its members are touched only once a QPointer has shown it still exists.
 */
#include "eps_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/logging.h"
#include "platform/scale.h"
#include "platform/secret_store.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/env.h"
#include "utils/json_read.h"

namespace {

// The one key of the object that stands for a secret. It is part of the stored format: with
// another name here, references already saved would be taken for plain values and shown as text.
const char kReference[] = "keychain";

// Marked and unmarked differ in the border colour alone, so marking a field does not move the
// layout.
QString fieldStyle(bool marked)
{
    return QStringLiteral("QLineEdit { background: white; border: 1px solid %1; border-radius: 8px;"
                          " padding: 0 10px; min-height: 40px; }")
        .arg(marked ? QStringLiteral("#E53935") : QStringLiteral("#D0D5DD"));
}

// The logo in its own colours, fitted into `size`.
QPixmap logoPixmap(const QString &asset, QSize size)
{
    QSvgRenderer renderer(assetResource(asset));
    QPixmap pixmap(size);
    // A new pixmap has undefined contents, so it is cleared before drawing. With an unreadable
    // asset this transparent pixmap is returned, and the label keeps its size.
    pixmap.fill(Qt::transparent);
    if (!renderer.isValid())
        return pixmap;
    // The drawing keeps its proportions, sits at the left edge and is centred vertically. A 300x60
    // logo in 150x44 is scaled by 0.5 to 150x30 and starts at y = (44 - 30) / 2 = 7.
    QSizeF drawn = renderer.defaultSize();
    drawn.scale(size, Qt::KeepAspectRatio);
    QPainter p(&pixmap);
    renderer.render(&p, QRectF(QPointF(0, (size.height() - drawn.height()) / 2), drawn));
    return pixmap;
}

} // namespace

// The spec is moved into m_spec first; the body and the later methods read it from there.
EpsForm::EpsForm(EpsFormSpec spec, QWidget *parent) : QFrame(parent), m_spec(std::move(spec))
{
    setObjectName(QStringLiteral("EpsForm"));
    setAccessibleName(m_spec.name);
    setStyleSheet(QStringLiteral("#EpsForm { background: #FAFAFA; border: 1px solid #D9D9D9;"
                                 " border-radius: 10px; }"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(20);

    auto *logo = new QLabel(this);
    logo->setPixmap(logoPixmap(m_spec.logo, QSize(150, 44)));
    logo->setAccessibleName(m_spec.name);
    col->addWidget(logo, 0, Qt::AlignLeft);

    for (const EpsField &f : m_spec.fields) {
        auto *box = new QVBoxLayout;
        box->setSpacing(6);
        auto *label = new QLabel(f.label, this);
        label->setTextFormat(Qt::PlainText);
        label->setFont(theme::font(16, QFont::DemiBold));
        label->setAccessibleName(f.label);
        auto *edit = new QLineEdit(this);
        edit->setPlaceholderText(f.hint);
        edit->setAccessibleName(f.label);
        edit->setAccessibleDescription(f.hint);
        if (f.secret)
            edit->setEchoMode(QLineEdit::Password);
        edit->setStyleSheet(fieldStyle(false));
        label->setBuddy(edit);
        box->addWidget(label);
        box->addWidget(edit);
        col->addLayout(box);
        // Appended in field order, which is what lets field(), load() and save() use one index for
        // both lists.
        m_edits.push_back(edit);
    }

    m_button = new QPushButton(QStringLiteral("Сохранить"), this);
    m_button->setAccessibleName(m_button->text());
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setFixedHeight(50);
    m_button->setFont(theme::font(18, QFont::Bold));
    m_button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                           " border-radius: 10px; }"
                                           "QPushButton:disabled { background: #F7C9A3; }")
                                .arg(theme::primary.name()));
    connect(m_button, &QPushButton::clicked, this, &EpsForm::handleButtonPress);
    col->addWidget(m_button);

    m_enableTimer = new QTimer(this);
    m_enableTimer->setSingleShot(true);
    // The end of the pause both enables the button and forgets the refused presses, so the count
    // starts again from zero.
    connect(m_enableTimer, &QTimer::timeout, this, [this] {
        m_refused = 0;
        setDisabledFlag(false);
    });

    // Last, because the coroutine runs at once up to its first wait and needs the edits to exist.
    // A record without secret references is loaded completely before the constructor returns, so
    // loaded() can fire before a caller has connected; isLoaded() covers that case.
    load();
}

EpsForm::~EpsForm() = default;

// Gives null for a key the spec does not have.
QLineEdit *EpsForm::field(const std::string &key) const
{
    for (size_t i = 0; i < m_spec.fields.size(); ++i) {
        if (m_spec.fields[i].key == key)
            return m_edits[i];
    }
    return nullptr;
}

// Reads the property markField() sets. A field not yet judged by a press has no such property and
// counts as unmarked, as does an unknown key.
bool EpsForm::isMarked(const std::string &key) const
{
    const QLineEdit *edit = field(key);
    return edit && edit->property("marked").toBool();
}

// Strict on purpose of telling references from data: {"keychain": "a"} matches, while an extra
// member or a non-string value does not. The contains() test must precede the lookup, which on a
// const object requires the key to exist.
bool EpsForm::isSecretReference(const Json &value)
{
    return value.is_object() && value.size() == 1 && value.contains(kReference) &&
           value[kReference].is_string();
}

QCoro::Task<void> EpsForm::load()
{
    QPointer<EpsForm> self(this);
    // save() stores the record as a string of dumped JSON, so a stored value of another type is
    // ignored.
    const std::optional<Json> stored = storage().read(m_spec.storeKey);
    Json record;
    if (stored && stored->is_string())
        record = parseJsonOrDiscarded(stored->get<std::string>());
    // Covers a missing, non-string or unparsable record alike. The fields stay empty, and the form
    // still reports itself loaded.
    if (!record.is_object()) {
        m_loaded = true;
        emit loaded();
        co_return;
    }
    // One failed read does not stop the others; they share a single warning after the loop.
    bool secretMissing = false;
    for (size_t i = 0; i < m_spec.fields.size(); ++i) {
        const auto it = record.find(m_spec.fields[i].key);
        if (it == record.end())
            continue;
        if (!isSecretReference(*it)) {
            // Plain values, and a secret kept in the clear before the secret store was used.
            m_edits[i]->setText(jsonRead::textForm(*it));
            continue;
        }
        const QString ref = toQString((*it)[kReference].get<std::string>());
        try {
            // The form may be gone when this resumes, by a value or by an exception, so both paths
            // check self before using m_edits or m_spec.
            const QString secret = co_await secretStore::readSecret(ref);
            if (!self)
                co_return;
            m_edits[i]->setText(secret);
        } catch (const std::exception &e) {
            if (!self)
                co_return;
            qCWarning(lcSettings, "%s: secret not read: %s", m_spec.storeKey.c_str(), e.what());
            secretMissing = true;
        }
    }
    if (secretMissing) {
        showSnackBar(rectangleSnackBar(m_spec.name,
                                       QStringLiteral("Секретный ключ не прочитан из хранилища секретов"),
                                       SnackKind::Warning));
    }
    // Set before the signal, so a listener already sees isLoaded() as true. This point is also
    // reached when a secret could not be read; its field is then left as it was.
    m_loaded = true;
    emit loaded();
}

// The property answers isMarked() and the style shows the same state on screen, so they are
// changed together.
void EpsForm::markField(QLineEdit *edit, bool marked)
{
    edit->setProperty("marked", marked);
    edit->setStyleSheet(fieldStyle(marked));
}

void EpsForm::setDisabledFlag(bool disabled)
{
    m_disabled = disabled;
    m_button->setEnabled(!disabled);
}

void EpsForm::handleButtonPress()
{
    bool anyMarked = false;
    for (QLineEdit *edit : m_edits) {
        // Every field is judged anew on each press, so a mark set earlier disappears at the first
        // press after the field is filled.
        const bool marked = edit->text().isEmpty(); // blanks count as filled
        markField(edit, marked);
        anyMarked = anyMarked || marked;
    }
    // Three refused presses bring the count to 3, and the fourth disables the button for
    // timing::epsDisabled. That fourth press is still handled below: it saves if the fields are
    // filled, else it is refused too.
    if (m_refused > 2) {
        setDisabledFlag(true);
        m_enableTimer->start(timing::epsDisabled.get());
    }
    if (anyMarked) {
        showSnackBar(rectangleSnackBar(m_spec.name + QStringLiteral(" - заполните все обязательные поля"),
                                       QStringLiteral("Данные не сохранены!"), SnackKind::Error));
        ++m_refused;
        return;
    }
    save();
}

QCoro::Task<void> EpsForm::save()
{
    QPointer<EpsForm> self(this);
    // The form may close while the secret store answers: what the save needs is copied here.
    const EpsFormSpec spec = m_spec;
    // The texts are taken at the press; a later edit does not change what this press keeps.
    std::vector<QString> texts;
    for (QLineEdit *edit : m_edits)
        texts.push_back(edit->text());
    Json record = Json::object();
    // Listed keys start as null and the loop below replaces those that belong to a field; a listed
    // key without a field would be stored as null.
    for (const std::string &key : spec.recordOrder)
        record[key] = nullptr;
    try {
        for (size_t i = 0; i < spec.fields.size(); ++i) {
            const EpsField &f = spec.fields[i];
            if (f.secret) {
                // The reference is built from the store key and the field key, such as
                // "click.secret_key", so forms with different store keys do not overwrite each
                // other's secrets.
                const std::string ref = spec.storeKey + "." + f.key;
                co_await secretStore::writeSecret(toQString(ref), texts[i]);
                record[f.key] = Json{{kReference, ref}};
            } else {
                record[f.key] = toStdString(texts[i]);
            }
        }
    } catch (const std::exception &e) {
        // A failed secret write ends the save before the record is written, so the stored record
        // stays as it was. The local spec is used because the form may no longer exist.
        qCWarning(lcSettings, "%s: not saved: %s", spec.storeKey.c_str(), e.what());
        if (!self)
            co_return;
        showSnackBar(rectangleSnackBar(spec.name,
                                       QStringLiteral("Хранилище секретов недоступно. Данные не сохранены!"),
                                       SnackKind::Error));
        emit saveFinished(false);
        co_return;
    }
    // Written before the check on self: closing the form during the wait drops the message and the
    // signal, not the data.
    storage().write(spec.storeKey, record.dump());
    if (!self)
        co_return;
    showSnackBar(rectangleSnackBar(spec.name, QStringLiteral("Данные для сохранены!"), SnackKind::Success));
    emit saveFinished(true);
}
