#pragma once

// The frame of a screen that follows the catalogue's state holder: the status strip, the drawer
// and a body stack showing a spinner while the catalogue loads and, when it could not, the error's
// own message (a catalogue too large for this till) or else "Ошибка загрузки!", with a retry
// button; the screen adds its own body for the loaded catalogue to the stack.

#include <functional>

#include "blocks/products/products_bloc.h"

class QLabel;
class QStackedWidget;
class QWidget;

class CataloguePageFrame
{
public:
    // Built into `page`, which has no layout yet; the retry button asks for the catalogue again.
    explicit CataloguePageFrame(QWidget *page);

    QStackedWidget *stack() const { return m_stack; }
    QWidget *spinner() const { return m_spinner; }
    // The spinner for the loading state, the error text otherwise.
    void showNotLoaded(const ProductsState &state);

    // The stored catalogue when there is one, else the service's.
    static void loadCatalogue();

private:
    QStackedWidget *m_stack = nullptr;
    QWidget *m_spinner = nullptr;
    QWidget *m_error = nullptr;
    QLabel *m_errorText = nullptr;
};
