#pragma once
// A fresh database with one company and operator, the purchase-import data
// module, and a builder of small NF-e documents for the cases the samples lack.
#include "fiscal/dm_ipbt.h"
#include "purchases/dm_importa_xml.h"
#include "support/db_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

namespace mercalo::test {

struct NfeItemSpec {
    QString ean;
    double qtd;
    double valorUn;
    QString cst = QStringLiteral("00");
    QString uCom = QStringLiteral("UN");
    QString descricao = QStringLiteral("PRODUTO");
    bool semCean = false; // leaves the cEAN element out
};

struct NfeDupSpec {
    QString numero;
    QString vencimento;
    double valor;
};

/// 44-digit key ending in `n`.
inline QString chave(int n)
{
    return QStringLiteral("3524011234567800019955001000000") + QString::number(n).rightJustified(13, u'0');
}

/// `cobr`, when given, is written as the invoice's whole cobr group in place of one built from `dups`.
inline QByteArray nfeXml(const QString& key, const QString& numero, const QList<NfeItemSpec>& items,
                         const QList<NfeDupSpec>& dups = {}, const QString& cnpj = QStringLiteral("12345678000199"),
                         const QString& cobrGroup = QString())
{
    QString det;
    double total = 0;
    int n = 0;
    for (const NfeItemSpec& i : items) {
        ++n;
        const double v = i.qtd * i.valorUn;
        total += v;
        det +=
            QStringLiteral("<det nItem=\"%1\"><prod><cProd>C%1</cProd>%2<xProd>%3 %1</xProd><NCM>22021000</NCM>"
                           "<CFOP>5405</CFOP><uCom>%4</uCom><qCom>%5</qCom><vUnCom>%6</vUnCom><vProd>%7</vProd>"
                           "<cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>1</qTrib><vUnTrib>1</vUnTrib>"
                           "<indTot>1</indTot></prod><imposto><ICMS><ICMS%8><orig>0</orig><CST>%8</CST>"
                           "<vBC>%7</vBC><pICMS>18.00</pICMS><vICMS>0</vICMS></ICMS%8></ICMS>"
                           "<PIS><PISAliq><CST>01</CST><vBC>%7</vBC><pPIS>1.65</pPIS><vPIS>0</vPIS></PISAliq></PIS>"
                           "<COFINS><COFINSAliq><CST>01</CST><vBC>%7</vBC><pCOFINS>7.60</pCOFINS><vCOFINS>0</vCOFINS>"
                           "</COFINSAliq></COFINS></imposto></det>")
                .arg(n)
                .arg(i.semCean ? QString() : QStringLiteral("<cEAN>%1</cEAN>").arg(i.ean))
                .arg(i.descricao, i.uCom)
                .arg(i.qtd, 0, 'f', 4)
                .arg(i.valorUn, 0, 'f', 4)
                .arg(v, 0, 'f', 2)
                .arg(i.cst);
    }
    QString cobr = cobrGroup;
    if (cobr.isEmpty() && !dups.isEmpty()) {
        double liq = 0;
        QString d;
        for (const NfeDupSpec& x : dups) {
            liq += x.valor;
            d += QStringLiteral("<dup><nDup>%1</nDup><dVenc>%2</dVenc><vDup>%3</vDup></dup>")
                     .arg(x.numero, x.vencimento)
                     .arg(x.valor, 0, 'f', 2);
        }
        cobr = QStringLiteral("<cobr><fat><nFat>1</nFat><vOrig>%1</vOrig><vLiq>%1</vLiq></fat>%2</cobr>")
                   .arg(liq, 0, 'f', 2)
                   .arg(d);
    }
    const QString xml =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe Id=\"NFe%1\" "
            "versao=\"4.00\">"
            "<ide><natOp>COMPRA PARA REVENDA</natOp><nNF>%2</nNF><dhEmi>2024-03-10T10:00:00-03:00</dhEmi></ide>"
            "<emit><CNPJ>%3</CNPJ><xNome>DISTRIBUIDORA EXEMPLO LTDA</xNome><enderEmit><xLgr>Rua A</xLgr><nro>10</nro>"
            "<xBairro>Centro</xBairro><xMun>Campinas</xMun><UF>SP</UF><CEP>13010000</CEP><fone>1933334444</fone>"
            "</enderEmit><IE>123456789</IE></emit>%4"
            "<total><ICMSTot><vBC>0</vBC><vICMS>0</vICMS><vBCST>0</vBCST><vST>0</vST><vProd>%5</vProd><vFrete>0</"
            "vFrete>"
            "<vSeg>0</vSeg><vDesc>0</vDesc><vII>0</vII><vIPI>0</vIPI><vPIS>0</vPIS><vCOFINS>0</vCOFINS><vOutro>0</"
            "vOutro>"
            "<vNF>%5</vNF></ICMSTot></total>%6</infNFe></NFe></nfeProc>")
            .arg(key, numero, cnpj, det)
            .arg(total, 0, 'f', 2)
            .arg(cobr);
    return xml.toUtf8();
}

class PurchasesFixture : public DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        session.COD_EMPRESA = 1;
        session.COD_USUARIO = 7;
        ipbt = std::make_unique<TdmIPBT>(*dm, session);
        imp = std::make_unique<Tdm_ImportaXML>(*dm, session, *ipbt);
    }
    void TearDown() override
    {
        imp.reset();
        ipbt.reset();
        DbFixture::TearDown();
    }

    /// Writes `data` to a file of the temporary folder and returns its path.
    QString file(const QString& name, const QByteArray& data)
    {
        const QString path = tmp.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return path;
    }
    static QString sample(const QString& name) { return QStringLiteral(NFE_SAMPLES "/") + name; }
    static QStringList samples()
    {
        QStringList out;
        for (const QString& n :
             QDir(QStringLiteral(NFE_SAMPLES)).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name))
            out << sample(n);
        return out;
    }
    int count(const QString& sql) { return db->scalar(sql).toInt(); }
    int staged()
    {
        return count("SELECT (SELECT COUNT(*) FROM entradaXml) + (SELECT COUNT(*) FROM entradaXmlItens) "
                     "+ (SELECT COUNT(*) FROM entradaXmlPag)");
    }
    /// Stages one document, failing the test on a memo line.
    void stage(const QByteArray& xml)
    {
        const QStringList memo = imp->importaArquivos({file(QStringLiteral("n%1.xml").arg(++files_), xml)});
        ASSERT_TRUE(memo.isEmpty()) << memo.join('\n').toStdString();
    }

    QTemporaryDir tmp;
    std::unique_ptr<TdmIPBT> ipbt;
    std::unique_ptr<Tdm_ImportaXML> imp;

private:
    int files_ = 0;
};

} // namespace mercalo::test
