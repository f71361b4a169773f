#pragma once

// The catalogue grid's own overlays: the deletion question and the add-product sheet's content.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// "Удалить товар (name)" or "Удалить группу (name)" with "Отменить" and a red "Удалить", over a
// light dim. A tap outside the panel counts as "Отменить".
class DeleteQuestion : public QWidget
{
    Q_OBJECT
public:
    explicit DeleteQuestion(const QString &title, QWidget *parent = nullptr);
    QString title() const;
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *cancelButton() const { return m_cancel; }
    // While the service is asked, the buttons take no second press.
    void setWaiting(bool waiting);

signals:
    void confirmed();
    void cancelled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QWidget *m_panel = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_delete = nullptr;
};

// The add-product sheet's content: a barcode field and the two ways on to the creation form.
class AddProductSheet : public QWidget
{
    Q_OBJECT
public:
    explicit AddProductSheet(QWidget *parent = nullptr);
    QLineEdit *barcodeField() const { return m_field; }
    QPushButton *enterButton() const { return m_enter; }
    QPushButton *withoutBarcodeButton() const { return m_without; }
    // The button's colour follows the barcode mirror: primary while it holds text.
    void setMirror(const QString &text);

signals:
    void barcodeEdited(const QString &text);
    void barcodeSubmitted(const QString &text);
    void enterPressed();
    void withoutBarcodePressed();

private:
    QLineEdit *m_field = nullptr;
    QPushButton *m_enter = nullptr;
    QLabel *m_enterText = nullptr;
    QPushButton *m_without = nullptr;
};
