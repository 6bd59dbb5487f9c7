#pragma once
#include <QDialog>

class QLineEdit;

namespace mercalo {

struct UiContext;

/// A masked supervisor-code box; Enter compares it with the installation's
/// supervisor code. A wrong code shows `refusal` and closes; the right one
/// closes and runs `accepted`.
class SupervisorCodeDialog : public QDialog {
    Q_OBJECT
public:
    QLineEdit* txt_senha;

protected:
    SupervisorCodeDialog(UiContext& ctx, const QString& name, const QString& title, const QString& prompt,
                         QString refusal, QWidget* parent);
    virtual void accepted() = 0;
    void showEvent(QShowEvent* event) override;

    UiContext& ctx_;

private:
    void conferir();

    QString refusal_;
};

/// "Remover Item": the supervisor code that lets the removal run.
class TF_remove_item : public SupervisorCodeDialog {
    Q_OBJECT
public:
    explicit TF_remove_item(UiContext& ctx, QWidget* parent = nullptr);

protected:
    void accepted() override;
};

} // namespace mercalo
