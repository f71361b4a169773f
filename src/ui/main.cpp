#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/my_app.h"
#include "platform/scale.h"
#include "platform/updater.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kassa"));
    QApplication::setApplicationVersion(QStringLiteral(KASSA_VERSION));
    initUiResources(); // Q_INIT_RESOURCE(assets): the icons live in the static widget library

    Updater updater;
    updater.setNotifier([](const UpdateItem &item) {
        // Not modal: start-up must not wait for the user to answer.
        auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Обновление"),
                                    QStringLiteral("Доступна новая версия %1.").arg(item.version.toString()));
        box->setTextFormat(Qt::PlainText);
        if (!item.description.isEmpty())
            box->setInformativeText(item.description);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    });
    QCoro::waitFor(startUpdater(updater));

    MyApp root;
    root.resize(1366, 768);
    root.show();
    return app.exec();
}
