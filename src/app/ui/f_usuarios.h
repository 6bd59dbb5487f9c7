#pragma once
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace mercalo {

struct UiContext;

/// Operators of the session company and their screen grants, embedded in the main window.
class TF_usuarios : public QWidget {
    Q_OBJECT
public:
    explicit TF_usuarios(UiContext& ctx, QWidget* parent = nullptr);

    QString ACAO;    // "I" new operator, "A" existing one selected, empty after a save
    int USER_ID = 0; // operator selected on the first page

    QPushButton* btnFechar;
    QTabWidget* pages;
    QWidget* tab_cadastrar;
    QWidget* tab_controle;
    QTableWidget* DBGrid1;
    QLineEdit* txt_nomeCompleto;
    QLineEdit* edt_usuario;
    QLineEdit* DBEdit1;
    QLineEdit* txt_email;
    QPushButton *btn_novo, *btn_gravar, *btn_cancelar, *btn_apagar;
    QTableWidget* DBG_listarUsuario;
    QTableWidget* DBGrid3;
    QComboBox* txt_listarTelas;
    QPushButton *btn_liberar, *btn_remover;

    /// Selects an operator of the first page by row (as a click does).
    void selecionaUsuario(int row);
    /// Selects an operator of the grants page by row and loads the grants.
    void selecionaUsuarioAcesso(int row);

private:
    void carregaUsuarios();
    void carregaTelas();
    void carregaAcessos();
    void limpaEdicao();
    void novo();
    void gravar();
    void cancelar();
    void marcaUsuario();
    void apagar();
    void liberar();
    void remover();
    int usuarioAcesso() const;

    UiContext& ctx_;
    int anterior_ = 0; // operator shown before "Novo"
};

} // namespace mercalo
