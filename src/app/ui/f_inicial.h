#pragma once
#include "app/ui/f_login.h"
#include "data/session.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <functional>

class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QTimer;

namespace mercalo {

struct UiContext;

/// The main window: top bar, the three button panels, the central panel that
/// embedded screens fill, and the status bar with the session. Its creation
/// opens the login; the rest of the start-up runs once the login ends.
class TF_inicial : public QMainWindow {
    Q_OBJECT
public:
    /// `screenSize` is the screen's size for the resolution check (the primary
    /// screen when empty).
    explicit TF_inicial(UiContext& ctx, QSize screenSize = QSize(), QWidget* parent = nullptr);
    ~TF_inicial() override;

    int COD_EMPRESA = 0;
    QString DIRETORIO;

    QFrame* panelTollBar;
    QPushButton *btnOpcoes, *btnConfiguracoes, *btnFerramentas, *btnPdv, *btnFechar;
    QFrame* panelOpcoes;
    QPushButton *btnProdutos, *btnClientes, *btnFornecedores, *btnRelatorios, *btnPainel, *btnUsuarios, *btnCaixa,
        *btnFinanceiro, *btnSuporte, *btnAjuda;
    QFrame* panelConfig;
    QPushButton *btnConfigGaveta, *btnConfigSat, *btnConfigNfce, *btnConfigPix, *btnEmailContador, *btnCodAlteracao;
    QFrame* panelFerramentas;
    QPushButton *btnGerarEtiquetas, *btnGerarComandas, *btnBackup, *btnSangriaCaixa, *btnCargaCaixa, *btnComissao,
        *btnEnviarNFCe, *btnLimpaBanco, *btnImportaIPBT, *btnCodigoSupervisor;
    QWidget* panelCentral;
    QWidget* Image1;
    QStatusBar* stb_inicial;
    QLabel* lbl_cod_usuario;
    QLabel* lbl_fechar;
    QLabel* lbl_ip;
    QLabel* lbl_nfce_fila; // NFC-e queue state; hidden while nothing waits
    QMenu* PopupMenu1;
    QTimer* Timer1;

    /// Text of status-bar panel 0..9.
    QString panelText(int i) const;
    /// The login window while it is open.
    TF_login* loginWindow() const { return login_; }
    bool loginAbandoned() const;
    /// True when the screen is below 1280x768 (the close item is greyed and the window scaled).
    bool closeItemGreyed() const { return closeGreyed_; }
    static bool telaPequena(const QSize& screen) { return screen.width() < 1280 || screen.height() < 768; }
    /// Shows the NFC-e queue's caption in the status bar (hidden when empty).
    void showNfceQueue(const QString& caption);
    /// The panel-switch or screen button drawn raised.
    QPushButton* activeButton() const { return active_; }

signals:
    /// The login was abandoned with "Fechar": the program ends.
    void abandoned();
    /// The window has closed and written its exit row: the program ends.
    void finished();
    /// The login succeeded and the session company row is loaded.
    void loggedIn();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void buildUi();
    void tickClock();
    void AjustaResolucao(const QSize& screen);
    void afterLogin();
    void showPanel(QFrame* panel, QPushButton* button);
    void setActive(QPushButton* button);
    void writeLog(const QString& tela);
    /// Usage-log row (when `log` is set), grant check (when `grant` is set), then `open`.
    void press(const QString& log, const QString& grant, const std::function<void()>& open);
    void openScreen(const QString& name, QPushButton* button);
    void screenOpened(const QString& name, QWidget* screen);
    void screenClosed(const QString& name);
    /// Hides every embedded screen but `name`: one fills the central panel at a time.
    void hideOtherEmbedded(const QString& name);
    /// The window's function keys give way to the keys of the embedded screen in front.
    void yieldKeysToScreen();
    void connectButtons();
    QString sistema(const QString& key) const;

    UiContext& ctx_;
    QPointer<TF_login> login_;
    bool closeGreyed_ = false;
    bool closed_ = false;
    QPushButton* active_ = nullptr;
    QList<QPushButton*> allButtons_;
    QLabel* panels_[10] = {};
    QHash<QString, QPushButton*> embeddedButtons_;
};

} // namespace mercalo
