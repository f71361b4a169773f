/*
 * Checks the table of interface texts in Russian and Uzbek, along with the lookups trls and
 * trlsMonth built around it. tls().text takes the language as an argument, while trls reads it
 * from the global state::appLanguage. For that reason init sets Russian before each test row and
 * cleanup clears it afterwards, so a test that switches the language cannot affect the next one.
 * The tests cover the order and completeness of the table, exact wording, the marked key returned
 * when a lookup fails, and month names.
 */
#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <QTest>
#include <QTimeZone>

#include "utils/state.h"
#include "utils/tls.h"

class tst_Tls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keysKeepTableOrder_data();
    void keysKeepTableOrder();
    void keysAreDistinct();
    void everyEntryHasBothLanguages();
    void quotedTexts_data();
    void quotedTexts();
    void missingKeyOrLanguageGivesHashedKey_data();
    void missingKeyOrLanguageGivesHashedKey();
    void languageChangeTakesEffectAtNextLookup();
    void monthOfDate_data();
    void monthOfDate();
};

// QTest calls this once before the other slots, and the default locale then stays Russian for the
// whole run.
void tst_Tls::initTestCase()
{
    // The month word must come out in English whatever the default locale is.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

// Runs before each data row as well as each plain test, so a row may leave the language changed or
// unset.
void tst_Tls::init()
{
    state::appLanguage = QStringLiteral("ru");
}

void tst_Tls::cleanup()
{
    state::appLanguage.reset();
}

// Indexes count from 0, so the last of 511 keys is at 510. The rows are samples: a key inserted in
// the middle shifts the later ones and fails their rows, while the months must stay together, from
// January at 475 to December 11 places on at 486.
void tst_Tls::keysKeepTableOrder_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("key");

    QTest::newRow("first") << 0 << "enter";
    QTest::newRow("fifth") << 4 << "underpaid";
    QTest::newRow("Merged") << 190 << "Merged";
    QTest::newRow("ikpu") << 191 << "ikpu";
    QTest::newRow("sumCurrency") << 292 << "sumCurrency";
    QTest::newRow("norm/hour") << 307 << "norm/hour";
    QTest::newRow("January") << 475 << "January";
    QTest::newRow("December") << 486 << "December";
    QTest::newRow("last") << 510 << "activate";
}

void tst_Tls::keysKeepTableOrder()
{
    QFETCH(int, index);
    QFETCH(QString, key);

    // The sizes are compared first because QCOMPARE leaves the function on a mismatch, so
    // at(index) is not reached with a list shorter than expected.
    QCOMPARE(tls().size(), 511);
    QCOMPARE(tls().keys().size(), 511);
    QCOMPARE(tls().keys().at(index), key);
}

void tst_Tls::keysAreDistinct()
{
    const QStringList &keys = tls().keys();
    // A set drops repeats, so one duplicated key would make it smaller than the list, 510 against
    // 511.
    const QSet<QString> distinct(keys.cbegin(), keys.cend());
    QCOMPARE(distinct.size(), keys.size());
    // Case matters: both spellings are keys with texts of their own.
    QCOMPARE(tls().text("Credit", "ru"), QString("Кредитный чек"));
    QCOMPARE(tls().text("credit", "ru"), QString("Кредит"));
}

void tst_Tls::everyEntryHasBothLanguages()
{
    for (const QString &key : tls().keys()) {
        for (const char *lang : {"ru", "uz"}) {
            const std::optional<QString> text = tls().text(key, lang);
            // A failed QVERIFY2 returns at once, which keeps the next line from dereferencing an
            // empty optional. The message names the key and the language, since a single loop
            // covers the whole table.
            QVERIFY2(text.has_value(), qPrintable(key + ' ' + lang));
            QVERIFY2(!text->isEmpty(), qPrintable(key + ' ' + lang));
        }
    }
}

void tst_Tls::quotedTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("ru");
    QTest::addColumn<QString>("uz");

    // Takes u"" literals, which are UTF-16 already, so Cyrillic and emoji do not depend on the
    // narrow string encoding. The key doubles as the row name, so a failure reports which entry
    // differs.
    const auto row = [](const char16_t *key, const char16_t *ru, const char16_t *uz) {
        const QString k = QString::fromUtf16(key);
        QTest::newRow(qPrintable(k)) << k << QString::fromUtf16(ru) << QString::fromUtf16(uz);
    };
    row(u"underpaid", u"Недоплата", u"Yetmaybdi");
    // The blank after the colon belongs to the text and is compared too; trimming it in the table
    // would fail this row.
    row(u"toPay", u"К оплате: ", u"To'lovga: ");
    row(u"settings", u"Настройки", u"Sozlamalar");
    row(u"help", u"Помощь", u"Yordam");
    row(u"login", u"Войти", u"Kirish");
    row(u"openShift", u"Открыть смену", u"Smenani ochish");
    row(u"closeShift", u"Закрыть смену", u"Smenani yopish");
    row(u"sell", u"Продажа", u"Sotish");
    row(u"Credit", u"Кредитный чек", u"Kredit cheki");
    row(u"AdvanceReceipt", u"Авансовый чек", u"Avans cheki");
    row(u"CreditReceipt", u"Кредитный чек", u"Kredit cheki");
    row(u"notConnectedToInternet", u"Отсутствует интернет соединение", u"Internet aloqasi yo'q");
    row(u"notConnectedToPrinter", u"Отсутствует соединение с принтером, пожалуйста, проверьте настройки.",
        u"Printer aloqasi yo'q");
    row(u"avans", u"Аванс", u"Avans");
    row(u"credit", u"Кредит", u"Kredit");
    row(u"internetConnectionError", u"Подключение отсутствует", u"Ulanish yo'q");
    row(u"operations", u"Операции", u"Operatsiyalar");
    row(u"packageCode", u"Код упаковки", u"Qadoq kodi");
    row(u"nds", u"НДС", u"QQS");
    row(u"cash", u"Наличные", u"Naqd");
    row(u"cardPayment", u"Безналичная", u"Naqd pulsiz");
    row(u"payment", u"Оплата", u"Tolov");
    row(u"mix", u"Смешанная", u"Aralash");
    row(u"delivery", u"Сдача", u"Qaytim");
    row(u"noDelivery", u"Без сдачи", u"Qaytimsiz");
    row(u"withoutVat", u"Без ндс", u"QQS siz");
    row(u"noOpers", u"Операций за текущую смену нет", u"Joriy smenada operatsiyalar mavjud emas");
    // Near-identical keys are separate entries: this one reads "Открытие смены" where openShift
    // reads "Открыть смену", although their Uzbek texts agree.
    row(u"shiftOpen", u"Открытие смены", u"Smenani ochish");
    row(u"shiftClose", u"Закрыть смену", u"Smenani yopish");
    row(u"noOfflineOperations", u"Неотправленных операций нет", u"Yuborilmagan operatsiyalar mavjud emas");
    row(u"searchCheck", u"Номер чека, фискальный признак", u"Check raqami, fiskal imzo");
    row(u"returned", u"Возврат", u"Qaytarish");
    // Several keys may share a text in one language and differ in the other: Credit and
    // creditCheck are both "Кредитный чек", but "Kredit cheki" and "Kredit chek" in Uzbek. Merging
    // such entries would break a row.
    row(u"creditCheck", u"Кредитный чек", u"Kredit chek");
    row(u"avansCheck", u"Авансовый чек", u"Avans chek");
    row(u"addAvansCheck", u"Доп. Авансовый чек", u"Qoshimcha avans chek");
    row(u"ikpu", u"ИКПУ", u"MXIK");
    row(u"editProductInCheck", u"Редактирование позиции", u"Chekdagi elementlarni tahrirlash");
    row(u"prodTitleInput", u"Наименование", u"Nomi");
    row(u"prodPriceInput", u"Цена", u"Narxi");
    row(u"barcodeInput", u"Штрих-код", u"Shtrix-kod");
    row(u"validateFormValues", u"Форма заполнена некорректно", u"Shakl noto'g'ri to'ldirilgan");
    row(u"updateProd", u"Обновить товар", u"Mahsulotni yangilash");
    row(u"addCategory", u"Добавить группу", u"Guruh qo'shish");
    row(u"group", u"Группа", u"Guruh");
    row(u"snCash", u"С/Н Кассы", u"Kassaning S/R");
    row(u"type", u"Тип", u"Turi");
    row(u"product", u"Товар", u"Maxsulot");
    row(u"service", u"Услуга", u"Xizmat korsatish");
    row(u"alcoholProduct", u"Алкогольная продукция", u"Spirtli maxsulot");
    row(u"tabacProduct", u"Табачные изделия", u"Tamaki maxsulot");
    row(u"bearProduct", u"Пиво и пивные напитки", u"Pivo mahsulotlari");
    row(u"medicalProduct", u"Лекарственные средства и ИМН", u"Dori vositalari va tibbiy buyumlar");
    row(u"appliancesProduct", u"Бытовая техника", u"Maishiy texnika");
    row(u"waterProduct", u"Вода и прохладительные напитки", u"Suv va salqin ichimliklar");
    row(u"validatedReqInputs", u"Форма заполнена некорректно заполните обязательные поля",
        u"Shakl noto'g'ri to'ldirilgan, majburiy maydonlarni to'ldiring");
    row(u"categoryAdded", u"Группа успешно добавлена", u"Guruh muvaffaqiyatli yangilandi");
    row(u"categoryUpdatedMess", u"Группа успешно обновлена", u"Guruh muvaffaqiyatli yangilandi");
    row(u"updateCategory", u"Обновить группу", u"Guruhni yangilash");
    row(u"prodAddTitle", u"Добавление продукта", u"Mahsulot qo'shilishi");
    row(u"addMenuProd", u"📃 Добавить товар", u"📃 Maxsulot qo'shish");
    row(u"addMenuCat", u"📁 Добавить группу", u"📁 Guruh qo'shish");
    row(u"sumCurrency", u"сум", u"so'm");
    row(u"newSale", u"Новая продажа", u"Yangi sotuv");
    row(u"selectIKPU", u"Выбрать ИКПУ", u"MXIK tanlash");
    row(u"isFreeSell", u"Указать цену при продаже", u"Narxini sotuvda kiritish");
    row(u"zReport", u"Z - отчёт", u"Z - hisobot ");
    // The Russian months are in the genitive, the form that follows a day number, as in "5 марта".
    row(u"January", u"января", u"yanvar");
    row(u"February", u"февраля", u"fevral");
    row(u"March", u"марта", u"mart");
    row(u"April", u"апреля", u"aprel");
    row(u"May", u"мая", u"may");
    row(u"June", u"июня", u"iyun");
    row(u"July", u"июля", u"iyul");
    row(u"August", u"августа", u"avgust");
    row(u"September", u"сентября", u"sentybar");
    row(u"October", u"октября", u"oktybar");
    row(u"November", u"ноября", u"noyabr");
    row(u"December", u"декабря", u"dekabr");
    row(u"save", u"Сохранить", u"Saqlash");
}

void tst_Tls::quotedTexts()
{
    QFETCH(QString, key);
    QFETCH(QString, ru);
    QFETCH(QString, uz);

    // The Russian text goes through trls and so relies on the language set by init. The Uzbek one
    // names its language directly, so both are checked without touching the global.
    QCOMPARE(trls(key), ru);
    QCOMPARE(tls().text(key, "uz"), uz);
}

// Lookups match exactly, with no folding of case, no trimming and no fallback to another language.
// A miss is still shown on screen as the key between hash signs, for example "#noSuchKey#".
void tst_Tls::missingKeyOrLanguageGivesHashedKey_data()
{
    QTest::addColumn<QString>("key");
    // The column is optional so that a row can tell an unset language from one the table does not
    // have.
    QTest::addColumn<std::optional<QString>>("language");

    QTest::newRow("unknown key") << "noSuchKey" << std::optional<QString>("ru");
    QTest::newRow("other case") << "SumCurrency" << std::optional<QString>("ru");
    QTest::newRow("all capitals") << "TOPAY" << std::optional<QString>("uz");
    QTest::newRow("key with a blank") << "sumCurrency " << std::optional<QString>("ru");
    QTest::newRow("empty key") << "" << std::optional<QString>("ru");
    QTest::newRow("no language") << "sumCurrency" << std::optional<QString>();
    // The key exists here, so this row shows that an unknown language does not fall back to
    // Russian.
    QTest::newRow("unknown language") << "sumCurrency" << std::optional<QString>("en");
    QTest::newRow("language in capitals") << "sumCurrency" << std::optional<QString>("RU");
}

void tst_Tls::missingKeyOrLanguageGivesHashedKey()
{
    QFETCH(QString, key);
    QFETCH(std::optional<QString>, language);

    state::appLanguage = language;
    QCOMPARE(trls(key), '#' + key + '#');
}

// The steps build on each other within one test: the same key is read under Russian, Uzbek and no
// language. A result remembered from an earlier lookup would give the wrong text at the next step.
void tst_Tls::languageChangeTakesEffectAtNextLookup()
{
    QCOMPARE(trls("zReport"), QString("Z - отчёт"));
    state::appLanguage = QStringLiteral("uz");
    QCOMPARE(trls("zReport"), QString("Z - hisobot "));
    state::appLanguage.reset();
    QCOMPARE(trls("zReport"), QString("#zReport#"));
    state::appLanguage = QStringLiteral("ru");
    QCOMPARE(trls("toPay"), QString("К оплате: "));
}

// Gives 24 rows, two for each month. The times are in UTC and close to midnight: converted to a
// zone west of UTC, 1 January 00:05 would fall in December, and to one east of it, 31 December
// 23:59:59 would fall in January.
void tst_Tls::monthOfDate_data()
{
    QTest::addColumn<QDateTime>("dt");
    QTest::addColumn<QString>("month");

    // In calendar order and counted from 0, so month m is found at m - 1.
    const QStringList genitive = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                  "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
    for (int m = 1; m <= 12; ++m) {
        // Early on the first day and late on the last, so no edge of a month slips to its neighbour.
        const QDate first(2024, m, 1);
        // The English locale is named explicitly because the default one is Russian by now; it
        // keeps the row names in plain English.
        QTest::newRow(qPrintable(QLocale(QLocale::English).monthName(m) + " first"))
            << QDateTime(first, QTime(0, 5), QTimeZone::utc()) << genitive.at(m - 1);
        // daysInMonth gives the true last day, 29 for February 2024, a leap year.
        QTest::newRow(qPrintable(QLocale(QLocale::English).monthName(m) + " last"))
            << QDateTime(QDate(2024, m, first.daysInMonth()), QTime(23, 59, 59), QTimeZone::utc())
            << genitive.at(m - 1);
    }
}

void tst_Tls::monthOfDate()
{
    QFETCH(QDateTime, dt);
    QFETCH(QString, month);

    // The answer is Russian because init chose that language. The table keys months by their
    // English names, so a month word taken from the Russian default locale would match no key.
    QCOMPARE(trlsMonth(dt), month);
}

// Runs the tests under a QCoreApplication, without any GUI.
QTEST_GUILESS_MAIN(tst_Tls)
#include "tst_tls.moc"
