#pragma once
#include <QWidget>

class QDateEdit;
class QPushButton;

namespace mercalo {

struct UiContext;

/// Removes the closed and paid sales of the session company in a period.
class TfrmLimpaBanco : public QWidget {
    Q_OBJECT
public:
    explicit TfrmLimpaBanco(UiContext& ctx, QWidget* parent = nullptr);

    QDateEdit* data_ini;
    QDateEdit* data_fim;
    QPushButton* btnOk;

    /// "Limpa Banco": counts, asks, then deletes in one transaction.
    void limpar();

private:
    UiContext& ctx_;
};

} // namespace mercalo
