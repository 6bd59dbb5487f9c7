#pragma once
// First start of a workstation without ConfBanco.ini: asks for the database
// server and writes the settings file once a trial login has worked.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace mercalo {

class Dialogs;
struct DbLink;

class ConnectionDialog : public QDialog {
    Q_OBJECT
public:
    /// `settingsDir`: the folder ConfBanco.ini is written to.
    ConnectionDialog(Dialogs& dialogs, QString settingsDir, QWidget* parent = nullptr);

    QLineEdit* edtServidor;
    QLineEdit* edtPorta;
    QLineEdit* edtBanco;
    QLineEdit* edtUsuario;
    QLineEdit* edtSenha;
    QPushButton* btnTestar;
    QPushButton* btnGravar;
    QPushButton* btnCancelar;

private:
    /// The typed link after a successful trial login; every failure is shown.
    bool tryLink(DbLink& link);
    void testar();
    void gravar();

    Dialogs& dialogs_;
    QString dir_;
};

} // namespace mercalo
