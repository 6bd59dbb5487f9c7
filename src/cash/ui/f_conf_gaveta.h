#pragma once
// "Configurar Gaveta": the drawer printer model and printer of this workstation.
// Every close saves; there is no cancel.
#include <QDialog>

class QComboBox;
class QLineEdit;

namespace mercalo {

class Dialogs;

class TF_confGaveta : public QDialog {
    Q_OBJECT
public:
    TF_confGaveta(Dialogs& dialogs, QString settingsDir, QWidget* parent = nullptr);
    void done(int result) override;

private:
    Dialogs& dialogs_;
    QString dir_;
    QComboBox* cbxDriver_;
    QLineEdit* edtImpressora_;
    bool saved_ = false;
};

} // namespace mercalo
