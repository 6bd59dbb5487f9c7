#pragma once
// The SAT settings file: named after the executable, in the settings folder.
#include "fiscal/cfe_venda.h"

#include <QDate>
#include <QString>

namespace mercalo::fiscal {

struct SatSettings {
    int modelo = 0; // 0 none, 1 cdecl, 2 stdcall, 3 MF-e Integrador
    QString arqLog = QStringLiteral("ACBrSAT.log");
    QString nomeDLL = QStringLiteral("C:\\SAT\\SAT.DLL");
    QString codigoAtivacao = QStringLiteral("123456");
    QString codigoUF = QStringLiteral("35");
    int numeroCaixa = 1;
    int ambiente = 1;
    bool salvarCFe = true;
    bool salvarCFeCanc = true;
    bool salvarEnvio = true;
    bool separarPorCNPJ = true;
    bool separarPorModelo = true;
    bool separarPorDia = true;
    bool separarPorMes = true;
    bool separarPorAno = true;
    bool preview = true;
    QString impressora;
    QString mfeInput = QStringLiteral("c:\\Integrador\\Input\\");
    QString mfeOutput = QStringLiteral("c:\\Integrador\\Output\\");
    int mfeTimeout = 30;
    CfeEmitente emitente;
};

/// settings folder + executable base name + ".ini".
QString satSettingsPath();
/// Reads every key with its default; the activation code may be stored protected or plain.
SatSettings readSatSettings(const QString& path);
/// Layout version typed in the settings: "0.07" when it is not a number with a point.
QString versaoLayout(const QString& typed);
/// Folder where the program keeps the CF-e XML files ("CFe" under the user's data folder).
QString cfeBaseDir();
/// Folder of one kind of file ("Vendas", "Cancelamentos", "Envio") under `base`,
/// with the sub-folders the separation options ask for.
QString cfePasta(const SatSettings& s, const QString& base, const QString& tipo, const QString& cnpj,
                 const QDate& data);

} // namespace mercalo::fiscal
