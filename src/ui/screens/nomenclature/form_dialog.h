#pragma once

// A dialog of the catalogue: a dimmed cover over the pages with a white card of a fixed design
// width in its middle. A press beside the card, or Escape, closes it.

#include <QWidget>

class QVBoxLayout;

class FormDialog : public QWidget
{
    Q_OBJECT
public:
    explicit FormDialog(double designWidth, QWidget *parent = nullptr);

    // Shows the dialog as an overlay above the pages.
    void openOverlay();
    // Closes it (the overlay, or only hides it when it was not opened as one).
    void closeDialog();
    QWidget *card() const { return m_card; }
    QVBoxLayout *cardLayout() const { return m_layout; }

signals:
    void closedDialog();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double m_designWidth;
    QWidget *m_card = nullptr;
    QVBoxLayout *m_layout = nullptr;
    bool m_closed = false;
};
