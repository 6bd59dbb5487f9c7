#pragma once
// "Caixa": the day's sales per payment form, the cash expected in the drawer,
// the movements and the session list; closes, reopens and prints a session.
#include "cash/cash_session.h"

#include <QWidget>

class QDateEdit;
class QMenu;
class QStandardItemModel;
class QTableView;
class QToolButton;
class QPushButton;

namespace mercalo {

struct UiContext;
class CurrencyEdit;

class TF_caixa : public QWidget {
    Q_OBJECT
public:
    explicit TF_caixa(UiContext& ctx, QWidget* parent = nullptr);

    /// The session the figures are shown for (0 when the list is empty).
    int currentCaixaId() const;
    /// Recomputes every figure for the current session.
    void recompute();

    // Pop-up menu entries.
    void todosOsDias();
    void todosOsUsuarios();
    void carga();
    void sangria();
    void fecharCaixa();
    void reabrirCaixa();
    void resumoDoCaixa();

    QMenu* popupMenu() const { return menu_; }

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    enum class ListMode { Today, AllDays, AllUsers };
    /// Re-reads the session list and makes `caixaId` current (the last row when 0 or gone).
    void reload(int caixaId);
    void selectRow(int row);
    void showFigures(const CaixaRow& s, const CaixaFigures& f);
    void openMovement(const QString& screen);
    /// The current session re-read from the database; caixa_id 0 when none.
    CaixaRow currentSession();

    UiContext& ctx_;
    ListMode mode_ = ListMode::Today;
    QList<int> sessionIds_;
    int current_ = -1;

    QToolButton* btnOpcoes_;
    QPushButton* btnFechar_;
    QMenu* menu_;
    CurrencyEdit* txt_dinheiro_caixa_;
    CurrencyEdit* edtInicial_;
    CurrencyEdit* edtCarga_;
    CurrencyEdit* edtSangria_;
    CurrencyEdit* edtTroco_;
    QDateEdit* edtData_Caixa_;
    QTableView* DBGrid1_;
    QStandardItemModel* movModel_;
    CurrencyEdit* edtDinheiro_;
    CurrencyEdit* edtDebito_;
    CurrencyEdit* edtCredito_;
    CurrencyEdit* edtPix_;
    CurrencyEdit* edtCrediario_;
    CurrencyEdit* txt_caixaHoje_;
    CurrencyEdit* edtRecDinheiro_;
    CurrencyEdit* edtRecDebito_;
    CurrencyEdit* edtRecCredito_;
    CurrencyEdit* edtRecPix_;
    CurrencyEdit* edtRecCheque_;
    CurrencyEdit* txt_recebidoCrediario_;
    QTableView* cxGrid1_;
    QStandardItemModel* sessionModel_;
};

} // namespace mercalo
