/*
 * Builds the receipts page as a scaffold that fills the widget, with an app bar, a drawer and the
 * list screen as its body.
 */
#include "operations.h"

#include <QVBoxLayout>

#include "receipt_list_screen.h"
#include "ui/widgets/other/burger_menu.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "ui/widgets/other/scaffold.h"

Operations::Operations(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Operations"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new Scaffold(this);
    outer->addWidget(scaffold);
    m_screen = new ReceiptListScreen(false);
    // The list screen is made first because its object name goes to the bar.
    scaffold->setAppBar(new CustomAppBarWithError(m_screen->objectName(), {}, false, false));
    scaffold->setDrawerBuilder([] { return new BurgerMenu; });
    scaffold->setBody(m_screen);
}

Operations::~Operations() = default;
