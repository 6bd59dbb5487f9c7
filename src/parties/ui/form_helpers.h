#pragma once
// Building blocks shared by the customer and supplier register screens.
#include "data/db_error.h"
#include "platform/dialogs.h"

#include <QObject>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTableView>

#include <initializer_list>

class QButtonGroup;
class QComboBox;
class QDateEdit;
class QDate;
class QEvent;
class QFrame;
class QGridLayout;
class QLineEdit;
class QStandardItemModel;
class QTabWidget;
class QWidget;

namespace mercalo {
class CepClient;
class Clock;
} // namespace mercalo

namespace mercalo::parties_ui {

QLineEdit* edit(QWidget* parent, const char* name, int maxLength);
/// A masked edit; its value keeps the mask's literal characters.
QLineEdit* maskedEdit(QWidget* parent, const char* name, const QString& mask);
/// Value to store: the text with its literals, or empty when no digit was typed.
QString maskedValue(const QLineEdit* e);
/// "UF" list: empty first, then the 27 state codes.
QComboBox* ufCombo(QWidget* parent, const char* name);
void setUf(QComboBox* c, const QString& uf);
/// A date edit whose lowest date stands for "no date". With no date, its
/// calendar opens on the month of `clock`'s today (choosing nothing yet).
QDateEdit* optionalDate(QWidget* parent, const char* name, const Clock& clock);
void setOptionalDate(QDateEdit* e, const QDate& d);
/// The date shown, counting text still being typed; null for "no date".
QDate optionalDateValue(QDateEdit* e);
QPushButton* button(QWidget* parent, const char* name, const QString& text);

/// The operator moving on with Tab or Enter; a click elsewhere, going back
/// or the program moving the focus does not jump ahead.
bool saidaPorTeclado(QEvent* e);
/// A message box or menu taking the focus is not the operator leaving a field.
bool saidaReal(QEvent* e);
/// A labelled field taking two rows of the form grid.
void addField(QGridLayout* g, int row, int col, const QString& label, QWidget* w, int span = 1);
/// Tab goes through the widgets in this order.
void tabOrder(std::initializer_list<QWidget*> ordem);

/// Runs a database call; a failure shows the database's text and gives false.
template <class Fn> bool tentar(Dialogs& dialogs, Fn&& fn)
{
    try {
        fn();
        return true;
    } catch (const DbError& e) {
        showError(dialogs, e);
        return false;
    }
}

/// The two pages of a register screen: search (criteria, search box, result
/// grid) and the form, switched by the buttons only.
struct RegisterPages {
    QTabWidget* pages = nullptr;
    QWidget* tsPesquisar = nullptr;
    QWidget* tsCadastro = nullptr;
    QButtonGroup* rgPesquisa = nullptr;
    QLineEdit* edtPesquisa = nullptr;
    QTableView* grid = nullptr;
    QStandardItemModel* model = nullptr;
    /// Form fields go here, parented to tsCadastro, before finishRegisterPages().
    QGridLayout* campos = nullptr;
    QPushButton* btnPesquisar = nullptr;
    QPushButton* btnCadastrarNovo = nullptr;
    QPushButton* btnAlterar = nullptr;
    QPushButton* btnNovo = nullptr;
    QPushButton* btnSalvar = nullptr;
    QPushButton* btnCancelar = nullptr;
    QPushButton* btnExcluir = nullptr;

    /// Id kept in the first column of the current grid row, 0 for none.
    int idAtual() const;
    void mostrarPesquisa();
    void mostrarCadastro();
    /// First showing: search page with the focus in the search box.
    void exibir();
    void botoes(bool novo, bool salvar, bool cancelar, bool excluir);
    void limparGrid();
    void adicionarLinha(int id, const QStringList& valores);
    /// After the rows are in: says so when there are none, else selects the first.
    void concluirPesquisa(Dialogs& dialogs);
};

/// Names and titles `screen`, adds the title bar (closing the screen) and
/// builds the search page and an empty form page.
RegisterPages beginRegisterPages(QWidget* screen, const char* objectName, const QString& title,
                                 const QStringList& criterios, const char* gridName, const QStringList& colunas);
/// Lays the form fields out, adds the button row and hides the tab strip.
void finishRegisterPages(RegisterPages& p);

/// Connects the buttons and the grid to the screen's slots of the same names.
template <class Screen> void connectRegisterPages(const RegisterPages& p, Screen* s)
{
    QObject::connect(p.btnPesquisar, &QPushButton::clicked, s, &Screen::pesquisar);
    QObject::connect(p.btnCadastrarNovo, &QPushButton::clicked, s, &Screen::cadastrarNovo);
    QObject::connect(p.btnAlterar, &QPushButton::clicked, s, &Screen::alterar);
    // Enter on the grid's row, or a double click, alters it.
    QObject::connect(p.grid, &QTableView::activated, s, &Screen::alterar);
    QObject::connect(p.btnNovo, &QPushButton::clicked, s, &Screen::novo);
    QObject::connect(p.btnSalvar, &QPushButton::clicked, s, &Screen::salvar);
    QObject::connect(p.btnCancelar, &QPushButton::clicked, s, &Screen::cancelar);
}

/// Address fields filled from a postal-code lookup; `complemento` may be null
/// when the screen keeps it inside the street line.
struct CamposEndereco {
    QLineEdit* cep = nullptr;
    QLineEdit* endereco = nullptr;
    QLineEdit* complemento = nullptr;
    QLineEdit* bairro = nullptr;
    QLineEdit* cidade = nullptr;
    QComboBox* uf = nullptr;
    /// Where leaving the postal code by keyboard goes next.
    QWidget* numero = nullptr;
};

/// Postal-code lookup on leaving the CEP field with something typed.
class CepLookup : public QObject {
public:
    CepLookup(CepClient* cep, Dialogs& dialogs, const CamposEndereco& campos, QObject* parent);
    void buscar();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CepClient* cep_;
    Dialogs& dialogs_;
    CamposEndereco campos_;
};

} // namespace mercalo::parties_ui
