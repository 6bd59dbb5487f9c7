#pragma once
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace mercalo {

struct UiContext;

/// Sends a backup file by e-mail; remembers the last recipient.
class TF_envia_bakup : public QDialog {
    Q_OBJECT
public:
    explicit TF_envia_bakup(UiContext& ctx, QWidget* parent = nullptr);

    QLineEdit* edt_email;
    QPushButton* cxButton1;

    /// "Enviar E-mail": picks the file in "bk" and sends it.
    void enviar();

    void done(int result) override;

private:
    UiContext& ctx_;
    bool saved_ = false;
};

} // namespace mercalo
