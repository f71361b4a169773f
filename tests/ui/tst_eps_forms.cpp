// The payment-system credential forms: load, refusal of an empty field, save with the secret in
// the secret store, and no secret in any log. Runs against a secret service and against none.

#include "platform/secret_store.h"
#include "run_task.h"
#include "ui/screens/eps/eps_widgets.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/other/messages.h"
#include "utils/env.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// Filled by capture() and emptied by init(), so the log checks at the end of a test see only the
// messages of the current data row.
QStringList g_log;
QtMessageHandler g_previous = nullptr;

// Passes the message on to the handler that was installed before, so it still reaches the test
// output; the null check covers the case where none is recorded.
void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_log.append(message);
    if (g_previous)
        g_previous(type, context, message);
}

// The snack bars and toasts floating over the window now, as "title\nmessage".
QStringList floating(QWidget *window)
{
    QStringList texts;
    // Looks at direct children only, and isVisible() needs the window itself to be shown, which
    // init() does. Callers compare the whole list, so an unexpected extra message fails a test as
    // a missing one does.
    for (QObject *child : window->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (w && w->property("kassaFloating").toBool() && w->isVisible())
            texts.append(w->accessibleName());
    }
    return texts;
}

struct FormCase
{
    std::function<EpsForm *(QWidget *)> make;
    QString name;
    std::string key;
    // Record order differs from screen order: the click record starts with service_id, while its
    // form shows Merchant_id first.
    std::vector<std::string> order; // of the stored record
    std::string secretKey;
};

const FormCase &formCase(const QString &which)
{
    // Built on the first call and kept until exit, so the returned reference stays valid. An
    // unknown name makes at() throw.
    static const std::map<QString, FormCase> cases = {
        {"click",
         {[](QWidget *p) { return new EPSClickWidget(p); },
          "Click",
          "click",
          {"service_id", "secret_key", "merchant_id", "merchant_user_id"},
          "secret_key"}},
        {"payme",
         {[](QWidget *p) { return new EPSPaymeWidget(p); },
          "Payme",
          "payme",
          {"secret_key", "merchant_id"},
          "secret_key"}},
        {"uzum",
         {[](QWidget *p) { return new EPSUzumWidget(p); },
          "UZUM Bank",
          "uzum",
          {"merchant_id", "merchant_service_id", "merchant_user_id", "merchant_secret_id"},
          "merchant_secret_id"}},
    };
    return cases.at(which);
}

} // namespace

// Lets Json travel through QVariant, which the "stored" column and its QFETCH depend on.
Q_DECLARE_METATYPE(Json)

class tst_EpsForms : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs initTestCase() once, then init() and cleanup() around every data row, not just
    // around every test function.
    void initTestCase();
    void init();
    void cleanup();

    void fieldsInOrder_data();
    void fieldsInOrder();
    void loadsRecord_data();
    void loadsRecord();
    void refusesEmptyField_data();
    void refusesEmptyField();
    void disablesAfterThreeRefusals();
    void saves_data();
    void saves();
    void savedSecretLoadsAgain();

private:
    EpsForm *make(const QString &which);
    void fill(EpsForm *form, const FormCase &c, const QString &secret);
    std::unique_ptr<QWidget> m_window;
    bool m_up = false;
};

void tst_EpsForms::initTestCase()
{
    const QByteArray mode = qgetenv("KASSA_SECRET_SERVICE");
    // A failure here stops the whole run, because the expected results in saves() and
    // savedSecretLoadsAgain() depend on knowing the mode.
    QVERIFY2(mode == "up" || mode == "none", "run through tests/with_secret_service.sh up|none");
    m_up = mode == "up";
    initUiResources();
    // Kept below the 6000 ms waits used in the tests, so those waits outlast it by a second.
    timing::secretAnswer = std::chrono::milliseconds(5000);
    // Far longer than the waits, so a message raised early is still floating when the list is
    // read.
    timing::snack = std::chrono::milliseconds(60000);
    g_previous = qInstallMessageHandler(capture);
}

void tst_EpsForms::init()
{
    g_log.clear();
    // Resets the three records to JSON null. refusesEmptyField() and saves() later compare against
    // that null to prove nothing was written.
    for (const char *key : {"click", "payme", "uzum"})
        storage().write(key, Json());
    m_window = std::make_unique<QWidget>();
    m_window->resize(900, 900);
    setMessageWindow(m_window.get());
    m_window->show();
}

void tst_EpsForms::cleanup()
{
    // Unregistered before the window is destroyed, so the message code is not left with a dangling
    // pointer.
    setMessageWindow(nullptr);
    m_window.reset();
}

EpsForm *tst_EpsForms::make(const QString &which)
{
    EpsForm *form = formCase(which).make(m_window.get());
    form->show();
    // A form may already be loaded by now; its signal would then never come again and the wait
    // would run to its full 6 seconds. The wait's result is not checked here, so loadsRecord()
    // verifies isLoaded() itself.
    if (!form->isLoaded()) {
        QSignalSpy loaded(form, &EpsForm::loaded);
        loaded.wait(6000);
    }
    return form;
}

void tst_EpsForms::fill(EpsForm *form, const FormCase &c, const QString &secret)
{
    // With the click form, service_id gets "service_id-v" and secret_key gets the given secret.
    // Fields are addressed by record key, not by on-screen label.
    for (const std::string &key : c.order)
        form->field(key)->setText(key == c.secretKey ? secret : QString::fromStdString(key) + "-v");
}

void tst_EpsForms::fieldsInOrder_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("click") << "click"
                           << QStringList{"Merchant_id", "Service_id", "Merchat_user_id", "Secret_key"};
    QTest::newRow("payme") << "payme" << QStringList{"Merchant_id", "Secret_key"};
    QTest::newRow("uzum") << "uzum"
                          << QStringList{"Merchant_id", "Merchant_service_id", "Merchat_user_id",
                                         "Secret_key"};
}

void tst_EpsForms::fieldsInOrder()
{
    QFETCH(QString, which);
    QFETCH(QStringList, labels);
    EpsForm *form = make(which);
    QStringList shown;
    // findChildren() follows the object tree, so the order compared is that of the child widgets,
    // not of their pixel positions.
    for (QLineEdit *edit : form->findChildren<QLineEdit *>()) {
        shown.append(edit->accessibleName());
        // Checked in both directions: the secret must be masked and the other fields must not be.
        QCOMPARE(edit->echoMode() == QLineEdit::Password, edit->accessibleName() == "Secret_key");
    }
    QCOMPARE(shown, labels);
    QCOMPARE(form->saveButton()->accessibleName(), QString("Сохранить"));
}

void tst_EpsForms::loadsRecord_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<Json>("stored");
    QTest::addColumn<QString>("merchant");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("message");
    QTest::newRow("no record") << "click" << Json() << ""
                               << ""
                               << "";
    // This is a JSON string whose text does not parse, since the constructor stores the text as it
    // is. The form must come up empty and without a message.
    QTest::newRow("not JSON") << "payme" << Json("{oops") << ""
                              << ""
                              << "";
    // Here the secret is a bare string instead of a reference object, and it must still be shown.
    QTest::newRow("plain secret written before")
        << "payme" << Json(R"({"secret_key":"old-plain","merchant_id":"m-1"})") << "m-1"
        << "old-plain"
        << "";
    QTest::newRow("numbers shown as text")
        << "uzum" << Json(R"({"merchant_id":42,"merchant_secret_id":"s"})") << "42"
        << "s"
        << "";
    // The reference names an entry that does not exist: the rest of the record still loads, the
    // secret stays empty and one message appears.
    QTest::newRow("secret gone from the secret store")
        << "click" << Json(R"({"secret_key":{"keychain":"click.never-written"},"merchant_id":"m-2"})")
        << "m-2"
        << ""
        << "Click\nСекретный ключ не прочитан из хранилища секретов";
}

void tst_EpsForms::loadsRecord()
{
    QFETCH(QString, which);
    QFETCH(Json, stored);
    QFETCH(QString, merchant);
    QFETCH(QString, secret);
    QFETCH(QString, message);
    const FormCase &c = formCase(which);
    // Must come before make(), since the form loads its record while make() runs.
    storage().write(c.key, stored);
    EpsForm *form = make(which);
    QVERIFY(form->isLoaded());
    QCOMPARE(form->field("merchant_id")->text(), merchant);
    QCOMPARE(form->field(c.secretKey)->text(), secret);
    QCOMPARE(floating(m_window.get()), message.isEmpty() ? QStringList{} : QStringList{message});
    // An empty secret is skipped because contains("") is true for any line.
    for (const QString &line : std::as_const(g_log))
        QVERIFY2(secret.isEmpty() || !line.contains(secret), qPrintable(line));
}

void tst_EpsForms::refusesEmptyField_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("empty");
    QTest::newRow("click, secret empty") << "click"
                                         << "secret_key";
    QTest::newRow("payme, merchant empty") << "payme"
                                           << "merchant_id";
    QTest::newRow("uzum, service empty") << "uzum"
                                         << "merchant_service_id";
}

void tst_EpsForms::refusesEmptyField()
{
    QFETCH(QString, which);
    QFETCH(QString, empty);
    const FormCase &c = formCase(which);
    EpsForm *form = make(which);
    // The secret is two spaces, which must count as filled in the payme and uzum rows; the click
    // row clears it again below.
    fill(form, c, "  ");
    form->field(empty.toStdString())->clear();
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    QCOMPARE(floating(m_window.get()),
             QStringList{c.name + " - заполните все обязательные поля\nДанные не сохранены!"});
    QVERIFY(form->isMarked(empty.toStdString()));
    // Picks a field that was filled: merchant_id when the secret was emptied, otherwise the
    // secret.
    QVERIFY(!form->isMarked(c.secretKey == empty.toStdString() ? "merchant_id" : c.secretKey)); // blanks fill
    QCOMPARE(form->refusedCount(), 1);
    QCOMPARE(storage().read(c.key), std::optional<Json>(Json()));
}

void tst_EpsForms::disablesAfterThreeRefusals()
{
    timing::epsDisabled = std::chrono::milliseconds(200);
    EpsForm *form = make("payme");
    // The form has no stored record, so its fields are empty and these presses are refused.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    QCOMPARE(form->refusedCount(), 3);
    QVERIFY(form->saveButton()->isEnabled());
    QTest::mouseClick(form->saveButton(), Qt::LeftButton); // the fourth press is still refused
    QCOMPARE(form->refusedCount(), 4);
    QVERIFY(!form->saveButton()->isEnabled());
    // Polls while running the event loop, for up to 5 seconds by default, well beyond the 200 ms
    // set above.
    QTRY_VERIFY(form->saveButton()->isEnabled());
    QCOMPARE(form->refusedCount(), 0);
    QVERIFY(!form->disabledFlag());
}

void tst_EpsForms::saves_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("click") << "click";
    QTest::newRow("payme") << "payme";
    QTest::newRow("uzum") << "uzum";
}

void tst_EpsForms::saves()
{
    QFETCH(QString, which);
    const FormCase &c = formCase(which);
    // A marker record. The click form must replace it when saving succeeds and leave it when
    // saving fails; the other forms must never touch it.
    storage().write("click", Json(R"({"merchant_id":"kept"})"));
    const QString secret = "TOPSECRET-" + which + "-7f3a";
    EpsForm *form = make(which);
    fill(form, c, secret);
    QSignalSpy finished(form, &EpsForm::saveFinished);
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    // wait() counts only signals emitted after it starts, so saveFinished has to arrive through
    // the event loop and not during the click.
    QVERIFY(finished.wait(6000));
    QCOMPARE(finished.at(0).at(0).toBool(), m_up);
    QCOMPARE(form->refusedCount(), 0);

    const std::optional<Json> stored = storage().read(c.key);
    if (m_up) {
        QCOMPARE(floating(m_window.get()), QStringList{c.name + "\nДанные для сохранены!"});
        // The record is stored as a string holding JSON text, hence the second parse.
        QVERIFY(stored && stored->is_string());
        const Json record = Json::parse(stored->get<std::string>());
        std::vector<std::string> keys;
        for (const auto &[key, value] : record.items())
            keys.push_back(key);
        // Relies on Json keeping insertion order; sorted keys would put merchant_id first in all
        // three records.
        QCOMPARE(keys, c.order);
        QVERIFY(EpsForm::isSecretReference(record[c.secretKey]));
        QCOMPARE(record["merchant_id"], "merchant_id-v");
        // Follows the reference: the name under "keychain" must lead back to the typed secret.
        QCOMPARE(
            runTask(secretStore::readSecret(toQString(record[c.secretKey]["keychain"].get<std::string>()))),
            secret);
    } else {
        QCOMPARE(floating(m_window.get()),
                 QStringList{c.name + "\nХранилище секретов недоступно. Данные не сохранены!"});
        // A failed save leaves the earlier value in place: the marker for click, the null from
        // init() for the others.
        QCOMPARE(stored, std::optional<Json>(which == "click" ? Json(R"({"merchant_id":"kept"})") : Json()));
    }
    if (which != "click")
        QCOMPARE(storage().read("click"), std::optional<Json>(Json(R"({"merchant_id":"kept"})")));
    // Neither the store file nor any log line holds the secret.
    storage().flush();
    // Reads the raw bytes after the flush, so the check covers what is on disk and not just what
    // read() returns.
    QFile file(storage().path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(secret.toUtf8()));
    for (const QString &line : std::as_const(g_log))
        QVERIFY2(!line.contains(secret), qPrintable(line));
}

void tst_EpsForms::savedSecretLoadsAgain()
{
    const QString secret = "again-9c1e";
    {
        EpsForm *form = make("click");
        fill(form, formCase("click"), secret);
        QSignalSpy finished(form, &EpsForm::saveFinished);
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        QVERIFY(finished.wait(6000));
        // Deleted so that the second form can get its values only from what was stored.
        delete form;
    }
    EpsForm *form = make("click");
    // Without a secret service the save fails, the null record from init() remains and both fields
    // load empty.
    QCOMPARE(form->field("secret_key")->text(), m_up ? secret : QString());
    QCOMPARE(form->field("service_id")->text(), m_up ? QString("service_id-v") : QString());
    // The log here spans both the save and the reload, as it is cleared only between tests.
    for (const QString &line : std::as_const(g_log))
        QVERIFY2(!line.contains(secret), qPrintable(line));
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_EpsForms)
#include "tst_eps_forms.moc"
