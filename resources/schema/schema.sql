-- Complete schema of a new Mercalo database.
-- Run once on an empty database; the migration that runs on every connection
-- then finds every column present and changes nothing.
-- NOT NULL columns that some insert leaves out carry a default, so the
-- server's strict mode can stay on.

CREATE TABLE empresa (
  emp_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  emp_nome VARCHAR(40) NULL,
  emp_endereco VARCHAR(50) NULL,
  emp_fone VARCHAR(20) NULL,
  emp_bairro VARCHAR(20) NULL,
  emp_cidade VARCHAR(20) NULL,
  emp_cep VARCHAR(20) NULL,
  emp_uf VARCHAR(20) NULL,
  emp_cnpj VARCHAR(255) NULL,
  emp_data_cadastro DATE NULL,
  sat_ativo BOOLEAN NULL,
  emp_rodape1 VARCHAR(50) NULL,
  emp_rodape2 VARCHAR(50) NULL,
  emp_rodape3 VARCHAR(50) NULL,
  emp_email_contador VARCHAR(100) NULL,
  emp_email_data DATETIME NULL,
  fonteIPBT VARCHAR(30) NULL,
  emp_doc_fiscal VARCHAR(5) NOT NULL DEFAULT 'SAT',
  emp_crt TINYINT NULL,
  emp_cst_ibscbs VARCHAR(3) NULL,
  emp_cclasstrib VARCHAR(6) NULL
) ENGINE=InnoDB;

CREATE TABLE usuarios (
  user_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  user_nome VARCHAR(50) NOT NULL DEFAULT '',
  user_nome_completo VARCHAR(100) NOT NULL DEFAULT '',
  user_senha VARCHAR(255) NOT NULL DEFAULT '',
  user_email VARCHAR(100) NULL,
  user_cod_empresa INT NULL,
  user_ind_login CHAR(1) NULL,
  user_ind_ajuda CHAR(1) NULL,
  user_emp VARCHAR(100) NOT NULL DEFAULT '',
  ativo CHAR(20) NULL DEFAULT 'SIM',
  KEY idx_usuarios_nome (user_nome),
  KEY idx_usuarios_empresa (user_cod_empresa)
) ENGINE=InnoDB;

CREATE TABLE forms (
  form_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  form_nome VARCHAR(30) NULL,
  form_desc VARCHAR(40) NULL,
  KEY idx_forms_nome (form_nome)
) ENGINE=InnoDB;

CREATE TABLE acesso (
  ac_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  ac_user INT NULL,
  ac_tela INT NULL,
  KEY idx_acesso_user (ac_user, ac_tela)
) ENGINE=InnoDB;

CREATE TABLE cod_alteracao (
  id_alteracao INT PRIMARY KEY AUTO_INCREMENT,
  id_empresa INT,
  codigo VARCHAR(50),
  KEY idx_cod_alteracao_empresa (id_empresa)
) ENGINE=InnoDB;

CREATE TABLE versao (
  ver_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  ver_versao VARCHAR(50) NULL,
  ver_descricao VARCHAR(200) NULL,
  ver_dtAtualizacao DATE NULL
) ENGINE=InnoDB;

CREATE TABLE log (
  log_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  log_ip VARCHAR(100) NULL,
  log_empresa VARCHAR(100) NULL,
  log_usuario VARCHAR(100) NULL,
  log_data DATE NULL,
  log_hora TIME NULL,
  log_tela VARCHAR(100) NULL
) ENGINE=InnoDB;

CREATE TABLE produtos (
  pro_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  pro_nome VARCHAR(200) NOT NULL DEFAULT '',
  pro_barra VARCHAR(50) NOT NULL DEFAULT '',
  pro_ref VARCHAR(200) NOT NULL DEFAULT '',
  pro_custo DOUBLE NOT NULL DEFAULT 0,
  pro_preco DOUBLE NOT NULL DEFAULT 0,
  pro_preco_prazo DOUBLE NOT NULL DEFAULT 0,
  pro_porcentagem FLOAT NULL,
  pro_porcentagem_prazo FLOAT NULL,
  pro_desconto DOUBLE NOT NULL DEFAULT 0,
  pro_estoque FLOAT NULL,
  pro_estoque_critico INT NULL,
  pro_validade DATE NULL,
  pro_peso DOUBLE NULL,
  pro_ativo VARCHAR(3) NULL DEFAULT 'SIM',
  pro_csosn INT NOT NULL DEFAULT 0,
  pro_cfop INT NOT NULL DEFAULT 0,
  pro_anp INT NOT NULL DEFAULT 0,
  pro_aliquota FLOAT NOT NULL DEFAULT 0,
  pro_ncm VARCHAR(50) NULL,
  pro_cest VARCHAR(50) NULL,
  pro_cad_ncm BOOLEAN NULL,
  pro_desc_ncm TEXT NULL,
  pro_desc_cest TEXT NULL,
  pro_emp VARCHAR(100) NULL,
  pro_cod_empresa INT NULL,
  pro_foto BLOB NULL,
  pro_data_ult_alteracao TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  cod_fornecedor INT(10) NULL DEFAULT NULL,
  cod_categoria INT(10) NULL DEFAULT '1',
  nf CHAR(20) NULL DEFAULT NULL,
  imp_federal DOUBLE(13,2) NULL DEFAULT '0',
  imp_estadual DOUBLE(13,2) NULL DEFAULT '0',
  pro_cst_ibscbs VARCHAR(3) NULL,
  pro_cclasstrib VARCHAR(6) NULL,
  KEY idx_produtos_barra (pro_barra),
  KEY idx_produtos_empresa_nome (pro_cod_empresa, pro_nome),
  KEY idx_produtos_empresa_barra (pro_cod_empresa, pro_barra),
  KEY idx_produtos_empresa_estoque (pro_cod_empresa, pro_ativo, pro_estoque_critico, pro_estoque, pro_nome)
) ENGINE=InnoDB;

CREATE TABLE produto_categoria (
  cod INT(10) NOT NULL AUTO_INCREMENT,
  cod_empresa INT(10) NULL DEFAULT NULL,
  nome CHAR(50) NULL DEFAULT NULL,
  ativo CHAR(10) NULL DEFAULT 'SIM',
  PRIMARY KEY (cod) USING BTREE,
  KEY idx_produto_categoria_empresa (cod_empresa)
) ENGINE=InnoDB;

CREATE TABLE unidade (
  cod INT(10) NOT NULL AUTO_INCREMENT,
  cod_empresa INT(10) NULL DEFAULT NULL,
  nome CHAR(50) NULL DEFAULT NULL,
  status CHAR(20) NULL DEFAULT 'Ativo',
  PRIMARY KEY (cod) USING BTREE,
  KEY idx_unidade_empresa (cod_empresa)
) ENGINE=InnoDB;

CREATE TABLE centro_custo (
  cod INT(10) NOT NULL AUTO_INCREMENT,
  cod_empresa INT(10) NULL DEFAULT NULL,
  nome CHAR(50) NULL DEFAULT NULL,
  status CHAR(20) NULL DEFAULT 'Ativo',
  PRIMARY KEY (cod) USING BTREE,
  KEY idx_centro_custo_empresa (cod_empresa)
) ENGINE=InnoDB;

CREATE TABLE prod_historico (
  cod INT(10) NOT NULL AUTO_INCREMENT,
  cod_produto INT(10) NULL DEFAULT NULL,
  cod_fornecedor INT(10) NULL DEFAULT NULL,
  cod_usuario INT(10) NULL DEFAULT NULL,
  data_historico TIMESTAMP NULL DEFAULT NULL,
  nf CHAR(20) NULL DEFAULT NULL,
  preco_custo DOUBLE(13,2) NULL DEFAULT NULL,
  preco_venda DOUBLE(13,2) NULL DEFAULT NULL,
  qtd DOUBLE(13,3) NULL DEFAULT '0',
  fornecedor VARCHAR(100) NULL,
  obs VARCHAR(250) NULL,
  PRIMARY KEY (cod) USING BTREE,
  KEY idx_prod_historico_produto (cod_produto)
) ENGINE=InnoDB;

CREATE TABLE etiquetas (
  eti_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  eti_produto INT NULL,
  eti_cod_empresa INT NOT NULL DEFAULT 0,
  eti_estacao VARCHAR(100) NOT NULL DEFAULT '',
  eti_preco_alterado CHAR(3) NOT NULL DEFAULT 'NÃO',
  KEY idx_etiquetas_fila (eti_cod_empresa, eti_estacao, eti_produto)
) ENGINE=InnoDB;

CREATE TABLE clientes (
  cli_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  cli_nome VARCHAR(50) NOT NULL DEFAULT '',
  cli_endereco VARCHAR(100) NULL,
  cli_numero VARCHAR(10) NULL,
  cli_bairro VARCHAR(50) NULL,
  cli_cidade VARCHAR(50) NULL,
  cli_uf CHAR(2) NULL,
  cli_cep VARCHAR(11) NULL,
  cli_fone VARCHAR(15) NULL,
  cli_celular VARCHAR(15) NULL,
  cli_rg VARCHAR(15) NULL,
  cli_cpf VARCHAR(20) NULL,
  cli_profissao VARCHAR(100) NULL,
  cli_data_nasc DATE NULL,
  cli_email VARCHAR(100) NULL,
  cli_obs VARCHAR(500) NULL,
  cli_vencimento DATE NULL,
  cli_valor_devedor DOUBLE NULL,
  cli_valor_pago DOUBLE NULL,
  cli_saldo_devedor DOUBLE NULL,
  cli_latitude DECIMAL(15,8) NULL,
  cli_longitude DECIMAL(15,8) NULL,
  cli_cod_empresa INT NULL,
  cli_data_ult_alteracao TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  cli_emp VARCHAR(100) NOT NULL DEFAULT '',
  cli_ativo VARCHAR(3) DEFAULT 'SIM',
  KEY idx_clientes_empresa_nome (cli_cod_empresa, cli_nome),
  KEY idx_clientes_nome (cli_nome)
) ENGINE=InnoDB;

CREATE TABLE fornecedores (
  forn_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  forn_nome VARCHAR(100) NULL,
  forn_endereco VARCHAR(120) NULL,
  forn_numero VARCHAR(11) NULL,
  forn_complemento VARCHAR(40) NULL,
  forn_bairro VARCHAR(70) NULL,
  forn_cidade VARCHAR(30) NULL,
  forn_uf CHAR(2) NULL,
  forn_estado VARCHAR(30) NULL,
  forn_cep VARCHAR(11) NULL,
  forn_fone VARCHAR(17) NULL,
  forn_celular VARCHAR(17) NULL,
  forn_cnpj VARCHAR(20) NULL,
  forn_ie VARCHAR(20) NULL,
  forn_im VARCHAR(20) NULL,
  forn_contato VARCHAR(80) NULL,
  forn_tipo_fornecimento VARCHAR(200) NULL,
  forn_cod_empresa INT NULL,
  KEY idx_fornecedores_empresa_nome (forn_cod_empresa, forn_nome),
  KEY idx_fornecedores_cnpj (forn_cnpj)
) ENGINE=InnoDB;

CREATE TABLE forma (
  forma_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  forma_nome VARCHAR(40) NOT NULL DEFAULT ''
) ENGINE=InnoDB;

CREATE TABLE pedidos (
  ped_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  ped_codigo VARCHAR(20) NOT NULL DEFAULT '',
  ped_data DATE NOT NULL DEFAULT (CURRENT_DATE),
  ped_cliente INT NOT NULL DEFAULT 0,
  ped_usuario INT NOT NULL DEFAULT 0,
  ped_fechado CHAR(3) NOT NULL DEFAULT 'NÃO',
  ped_faturado CHAR(3) NOT NULL DEFAULT 'NÃO',
  ped_forma_pag INT NOT NULL DEFAULT 1,
  ped_NF CHAR(3) NULL,
  ped_obs_pagamento VARCHAR(100) NULL,
  ped_dinheiro DOUBLE NULL,
  ped_dinheiro_entregue DOUBLE NULL,
  ped_troco DOUBLE NULL,
  ped_debito DOUBLE NULL,
  ped_credito DOUBLE NULL,
  ped_crediario DOUBLE NULL,
  ped_pix DOUBLE NULL,
  ped_desconto DOUBLE NULL,
  ped_valor_total DECIMAL(12,2) NULL,
  ped_data_ult_atualizacao TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  ped_em_uso VARCHAR(80) NULL,
  ped_alterada TINYINT NOT NULL DEFAULT 0,
  ped_pix_e2eid VARCHAR(35) NULL,
  UNIQUE KEY uq_pedidos_codigo (ped_codigo),
  KEY idx_pedidos_data (ped_data),
  KEY idx_pedidos_usuario_data (ped_usuario, ped_data),
  KEY idx_pedidos_cliente (ped_cliente),
  KEY idx_pedidos_data_status (ped_data, ped_fechado, ped_faturado, ped_usuario, ped_cliente, ped_codigo),
  KEY idx_pedidos_crediario (ped_forma_pag, ped_faturado, ped_fechado, ped_cliente, ped_crediario)
) ENGINE=InnoDB;

CREATE TABLE itens (
  iten_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  iten_pedido VARCHAR(100) NOT NULL DEFAULT '',
  iten_produto INT NOT NULL DEFAULT 0,
  iten_seq INT NULL,
  iten_qtd_float DOUBLE NULL,
  iten_preco DOUBLE NOT NULL DEFAULT 0,
  iten_preco_prazo DOUBLE NOT NULL DEFAULT 0,
  iten_custo DOUBLE NOT NULL DEFAULT 0,
  iten_desconto DOUBLE NULL,
  iten_valor_total DOUBLE NULL,
  iten_usuario INT NULL,
  iten_qtd_baixada DOUBLE NOT NULL DEFAULT 0,
  KEY idx_itens_pedido (iten_pedido),
  KEY idx_itens_produto (iten_produto),
  KEY idx_itens_pedido_valores (iten_pedido, iten_qtd_float, iten_preco, iten_desconto, iten_custo, iten_valor_total),
  KEY idx_itens_pedido_produto (iten_pedido, iten_produto, iten_valor_total, iten_custo, iten_qtd_float)
) ENGINE=InnoDB;

CREATE TABLE parcelas (
  parc_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  parc_cod_carne VARCHAR(20) NULL,
  parc_numero INT NULL,
  parc_valor DOUBLE NULL,
  parc_venc DATE NULL,
  parc_pago CHAR(3) NULL,
  parc_data_pago DATE NULL,
  KEY idx_parcelas_carne (parc_cod_carne)
) ENGINE=InnoDB;

CREATE TABLE caixa (
  caixa_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  caixa_usuario INT NOT NULL DEFAULT 0,
  caixa_data_abre DATE NOT NULL DEFAULT (CURRENT_DATE),
  caixa_hora_abre TIME NULL,
  caixa_data_fecha DATE NULL,
  caixa_hora_fecha TIME NULL,
  caixa_inicial DOUBLE NOT NULL DEFAULT 0,
  caixa_dinheiro DOUBLE NOT NULL DEFAULT 0,
  caixa_cartao_debto DOUBLE NULL,
  caixa_cartao_credito DOUBLE NULL,
  caixa_crediario DOUBLE NULL,
  caixa_pix DOUBLE NULL,
  caixa_cheque DOUBLE NULL,
  caixa_carga DOUBLE NULL,
  caixa_sangria DOUBLE NULL,
  caixa_troco DOUBLE NULL,
  KEY idx_caixa_usuario_data (caixa_usuario, caixa_data_abre)
) ENGINE=InnoDB;

CREATE TABLE movimento (
  mov_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  mov_caixa INT NULL,
  mov_usuario INT NULL,
  mov_data DATE NULL,
  mov_hora TIME NULL,
  mov_valor DOUBLE NULL,
  mov_obs VARCHAR(100) NULL,
  KEY idx_movimento_caixa (mov_caixa)
) ENGINE=InnoDB;

CREATE TABLE contas_pagar (
  conta_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  conta_desc VARCHAR(150) NOT NULL DEFAULT '',
  conta_fornecedor INT NULL,
  conta_valor_total DOUBLE NULL,
  conta_data_emissao DATE NULL,
  conta_p_venc DATE NULL,
  conta_qtd_parcelas INT NULL,
  conta_cod_empresa INT NULL,
  cod_unidade INT(10) NULL DEFAULT '1',
  cod_centro_custo INT(10) NULL DEFAULT '1',
  chave_nfe VARCHAR(44) NULL,
  nfe VARCHAR(44) NULL,
  cnpj VARCHAR(20) NULL,
  KEY idx_contas_pagar_empresa (conta_cod_empresa),
  KEY idx_contas_pagar_chave (chave_nfe)
) ENGINE=InnoDB;

CREATE TABLE contas_pagar_detalhe (
  detalhe_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  detalhe_conta_id INT NULL,
  detalhe_n_parcela INT NULL,
  detalhe_n_doc VARCHAR(100) NULL,
  detalhe_valor_parc DOUBLE NULL,
  detalhe_valor_falta DOUBLE NULL,
  detalhe_data_vence DATE NULL,
  detalhe_data_pag DATE NULL,
  detalhe_status VARCHAR(50) NULL,
  chave_nfe VARCHAR(44) NULL,
  codigo_barra VARCHAR(300) NULL DEFAULT NULL,
  forma_pag VARCHAR(50) NULL DEFAULT 'Boleto',
  valor_pago DOUBLE(13,2) NULL DEFAULT '0',
  observacao VARCHAR(255) NULL DEFAULT NULL,
  KEY idx_contas_detalhe_conta (detalhe_conta_id),
  KEY idx_contas_detalhe_status (detalhe_status, detalhe_data_vence),
  KEY idx_contas_detalhe_vence (detalhe_data_vence),
  KEY idx_contas_detalhe_chave (chave_nfe)
) ENGINE=InnoDB;

CREATE TABLE dados_fiscais (
  fisc_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  fisc_ncm VARCHAR(20) NULL,
  fisc_desc_ncm TEXT NULL,
  fisc_cest VARCHAR(20) NULL,
  fisc_desc_cest TEXT NULL,
  fisc_codbarras VARCHAR(50) NULL,
  fisc_descricao VARCHAR(50) NULL,
  fisc_uni_medida VARCHAR(5) NULL,
  fisc_csosn VARCHAR(20) NULL,
  fisc_cfop VARCHAR(20) NULL,
  fisc_cst_ibscbs VARCHAR(3) NULL,
  fisc_cclasstrib VARCHAR(6) NULL,
  KEY idx_dados_fiscais_codbarras (fisc_codbarras)
) ENGINE=InnoDB;

CREATE TABLE ipbt (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  ncm VARCHAR(20) NULL,
  descricao TEXT NULL,
  nacionalfederal DOUBLE NULL,
  importadosfederal DOUBLE NULL,
  estadual DOUBLE NULL,
  municipal DOUBLE NULL,
  vigenciainicio VARCHAR(10) NULL,
  vigenciafim VARCHAR(10) NULL,
  chave VARCHAR(20) NULL,
  versao VARCHAR(20) NULL,
  fonte VARCHAR(100) NULL,
  KEY idx_ipbt_ncm (ncm)
) ENGINE=InnoDB;

CREATE TABLE entradaXml( id INT PRIMARY KEY AUTO_INCREMENT, cod_empresa INT(10) NULL DEFAULT NULL, chave_nfe varchar(44), emissao date, numero varchar(10), natureza_operacao varchar(100), fornecedor varchar(100), for_Lgr varchar(100), for_nro varchar(60), for_Bairro varchar(60), for_Mun varchar(60), for_UF varchar(2), for_CEP INT, for_fone varchar(15), for_cpf_cnpj varchar(20), for_IE varchar(20), for_IM varchar(20), frete decimal(10,2), valor_pis decimal(10,2), valor_cofins decimal(10,2), valor_ipi decimal(10,2), base_icms decimal(10,2), valor_icms decimal(10,2), base_icms_st decimal(10,2), valor_icms_st decimal(10,2), desconto decimal(10,2), valor_seguro decimal(10,2), valor_imposto_importacao decimal(10,2), outros decimal(10,2), outras_despesas decimal(10,2), total decimal(10,2), arquivo_xml mediumtext) ENGINE=InnoDB;

CREATE TABLE entradaXmlItens( id INT PRIMARY KEY AUTO_INCREMENT, cod_empresa INT(10) NULL DEFAULT NULL, chave_nfe varchar(44), num_nfe varchar(10), for_cpf_cnpj varchar(20), codigo varchar(60), descricao varchar(200), ean varchar(20), cst varchar(8), ncm varchar(18), cfop varchar(13), uCom varchar(13), valor_un decimal(10,2), porcentagem decimal(10,2)DEFAULT 0, valor_venda decimal(10,2)DEFAULT 0, qtd decimal(10,3), valor_total decimal(10,2)DEFAULT 0, frete decimal(10,2), cest varchar(8), cst_icms varchar(4), bc_icms decimal(10,2), pICMS decimal(10,2), vICMS decimal(10,2), vBCST decimal(10,2), pICMSST decimal(10,2), vICMSST decimal(10,2), pMVAST decimal(10,2), cst_ipi decimal(10,2), vBC_IPI decimal(10,2), pIPI decimal(10,2), vIPI decimal(10,2), cst_pis varchar(4), vBC_pis decimal(10,2), pPIS decimal(10,2), vPIS decimal(10,2), cst_cofins varchar(4), vBC_Cofins decimal(10,2), pCOFINS decimal(10,2), vCOFINS decimal(10,2)) ENGINE=InnoDB;

CREATE TABLE entradaXmlPag( id INT PRIMARY KEY AUTO_INCREMENT, cod_empresa INT(10) NULL DEFAULT NULL, chave_nfe varchar(44), data_nf date, fornecedor varchar(100), descricao varchar(100), num_nfe varchar(10), for_cpf_cnpj varchar(20), duplicata varchar(60), vencimento date, valor_nf decimal(10,2)DEFAULT 0, valor_parcela decimal(10,2)DEFAULT 0) ENGINE=InnoDB;

-- IBS and CBS of purchase invoices: per item, and the invoice's totals (the credit the shop may take).
ALTER TABLE entradaXmlItens
  ADD cst_ibscbs VARCHAR(3) NULL,
  ADD cClassTrib VARCHAR(6) NULL,
  ADD vBC_ibscbs DECIMAL(15,2) NULL,
  ADD pIBSUF DECIMAL(7,4) NULL,
  ADD vIBSUF DECIMAL(15,2) NULL,
  ADD pIBSMun DECIMAL(7,4) NULL,
  ADD vIBSMun DECIMAL(15,2) NULL,
  ADD vIBS DECIMAL(15,2) NULL,
  ADD pCBS DECIMAL(7,4) NULL,
  ADD vCBS DECIMAL(15,2) NULL;
ALTER TABLE entradaXml
  ADD vBCIBSCBS DECIMAL(15,2) NULL,
  ADD vIBS DECIMAL(15,2) NULL,
  ADD vCBS DECIMAL(15,2) NULL;

-- Import and synchronisation find a company's staged invoice by its key.
ALTER TABLE entradaXml ADD KEY idx_entradaXml_empresa_chave (cod_empresa, chave_nfe);
ALTER TABLE entradaXmlItens ADD KEY idx_entradaXmlItens_empresa_chave (cod_empresa, chave_nfe);
ALTER TABLE entradaXmlPag ADD KEY idx_entradaXmlPag_empresa_chave (cod_empresa, chave_nfe);

CREATE TABLE crediario_pagamentos (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  cod_empresa INT NULL,
  cliente INT NOT NULL,
  valor DOUBLE NOT NULL,
  usuario INT NULL,
  data DATE NOT NULL,
  hora TIME NOT NULL,
  saldo DOUBLE NULL,
  forma INT NOT NULL DEFAULT 1,
  KEY idx_crediario_pagamentos_cliente (cliente, data),
  KEY idx_crediario_pagamentos_caixa (usuario, data)
) ENGINE=InnoDB;

CREATE TABLE nfce_numeracao (
  cod_empresa INT NOT NULL,
  serie INT NOT NULL,
  ultimo_numero INT NOT NULL DEFAULT 0,
  PRIMARY KEY (cod_empresa, serie)
) ENGINE=InnoDB;

CREATE TABLE nfce_documento (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  cod_empresa INT NOT NULL,
  serie INT NOT NULL,
  numero INT NOT NULL,
  ped_codigo VARCHAR(20) NOT NULL DEFAULT '',
  chave CHAR(44) NOT NULL,
  tp_emis TINYINT NOT NULL DEFAULT 1,
  tp_amb TINYINT NOT NULL DEFAULT 2,
  status VARCHAR(20) NOT NULL DEFAULT 'PENDENTE',
  xml MEDIUMTEXT NULL,
  qrcode TEXT NULL,
  protocolo VARCHAR(20) NULL,
  xml_autorizado MEDIUMTEXT NULL,
  emitido_em DATETIME NOT NULL,
  autorizado_em DATETIME NULL,
  atualizado_em TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  UNIQUE KEY uq_nfce_documento_numero (cod_empresa, serie, numero),
  UNIQUE KEY uq_nfce_documento_chave (chave),
  KEY idx_nfce_documento_pedido (ped_codigo),
  KEY idx_nfce_documento_status (cod_empresa, status)
) ENGINE=InnoDB;

-- Transmission state of the NFC-e documents: answer, retries and the claim of the worker sending it.
ALTER TABLE nfce_documento
  ADD c_stat INT NULL,
  ADD x_motivo VARCHAR(255) NULL,
  ADD dh_recbto VARCHAR(30) NULL,
  ADD tentativas INT NOT NULL DEFAULT 0,
  ADD proxima_tentativa DATETIME NULL,
  ADD reservado_por VARCHAR(64) NULL,
  ADD reservado_em DATETIME NULL,
  ADD atencao TINYINT NOT NULL DEFAULT 0,
  ADD xml_evento MEDIUMTEXT NULL,
  ADD KEY idx_nfce_documento_fila (status, proxima_tentativa);

CREATE TABLE nfce_inutilizacao (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  cod_empresa INT NULL,
  serie INT NOT NULL,
  numero_inicial INT NOT NULL,
  numero_final INT NOT NULL,
  justificativa VARCHAR(255) NOT NULL,
  n_prot VARCHAR(20) NULL,
  xml MEDIUMTEXT NULL,
  criado_em DATETIME NOT NULL
) ENGINE=InnoDB;

-- IBS/CBS rates (percent) from a start date on, read for the date a document is issued.
-- A CBS rate not yet set stays NULL until the owner fills it.
CREATE TABLE aliquota_ibscbs (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  vigencia_inicio DATE NOT NULL,
  cbs DOUBLE NULL,
  ibs_uf DOUBLE NOT NULL DEFAULT 0,
  ibs_mun DOUBLE NOT NULL DEFAULT 0,
  UNIQUE KEY uq_aliquota_ibscbs_vigencia (vigencia_inicio)
) ENGINE=InnoDB;
INSERT INTO aliquota_ibscbs (vigencia_inicio, cbs, ibs_uf, ibs_mun) VALUES
  ('2026-01-01', 0.9, 0.1, 0),
  ('2027-01-01', NULL, 0.05, 0.05);

-- Every purchase invoice carried into the shop, per company; an invoice found
-- here is refused when it is imported again.
CREATE TABLE nfe_sincronizada (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  cod_empresa INT NOT NULL,
  chave_nfe VARCHAR(44) NOT NULL,
  numero VARCHAR(10) NULL,
  fornecedor VARCHAR(100) NULL,
  usuario INT NULL,
  sincronizada_em DATETIME NOT NULL,
  UNIQUE KEY uq_nfe_sincronizada_chave (cod_empresa, chave_nfe)
) ENGINE=InnoDB;

-- The CF-e of each sale as the SAT signed it, and each send still waiting for its answer.
CREATE TABLE sat_cfe (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  ped_codigo VARCHAR(20) NOT NULL,
  sessao INT NULL,
  status VARCHAR(20) NOT NULL DEFAULT 'ENVIANDO',
  chave CHAR(44) NULL,
  xml MEDIUMTEXT NULL,
  enviado_em DATETIME NULL,
  emitido_em DATETIME NULL,
  UNIQUE KEY uq_sat_cfe_chave (chave),
  KEY idx_sat_cfe_pedido (ped_codigo, status)
) ENGINE=InnoDB;

-- One row per rule that workstations must take in turn (a purchase import of
-- a company, its synchronisation): each one updates the row inside its
-- transaction, so two workstations meet on it even on two cluster nodes.
CREATE TABLE trava (
  nome VARCHAR(40) NOT NULL,
  cod_empresa INT NOT NULL,
  vez BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (nome, cod_empresa)
) ENGINE=InnoDB;

-- Cancelled sales, whose own rows are deleted: the owner's dashboard counts them.
CREATE TABLE vendas_canceladas (
  canc_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  canc_pedido VARCHAR(20) NOT NULL,
  canc_empresa INT NULL,
  canc_usuario INT NULL,
  canc_data DATE NOT NULL,
  canc_hora TIME NOT NULL,
  canc_valor DOUBLE NOT NULL DEFAULT 0,
  canc_fechada TINYINT NOT NULL DEFAULT 0,
  KEY idx_vendas_canceladas_empresa_data (canc_empresa, canc_data)
) ENGINE=InnoDB;

-- PIX charges made at the counter through the company's payment provider: the row is
-- written before the provider is asked, so a charge is never lost to a crash.
CREATE TABLE pix_cobranca (
  txid VARCHAR(35) NOT NULL PRIMARY KEY,
  cod_empresa INT NOT NULL,
  ped_codigo VARCHAR(20) NOT NULL,
  valor DECIMAL(12,2) NOT NULL,
  status VARCHAR(30) NOT NULL DEFAULT 'CRIANDO',
  e2eid VARCHAR(35) NULL,
  pix_copia_cola TEXT NULL,
  criado_em DATETIME NOT NULL,
  expira_em DATETIME NOT NULL,
  pago_em DATETIME NULL,
  devolucao_id VARCHAR(35) NULL,
  devolucao_valor DECIMAL(12,2) NULL,
  devolucao_status VARCHAR(20) NULL,
  devolucao_em DATETIME NULL,
  devolucao_usuario INT NULL,
  UNIQUE KEY uq_pix_cobranca_e2eid (e2eid),
  KEY idx_pix_cobranca_pedido (ped_codigo),
  KEY idx_pix_cobranca_empresa_status (cod_empresa, status)
) ENGINE=InnoDB;

-- The schema version this file builds (kSchemaVersion of src/data/migration.h):
-- the migration finds it current and leaves the database alone.
CREATE TABLE versao_schema (
  id INT NOT NULL PRIMARY KEY,
  versao INT NOT NULL,
  atualizado_em TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP
) ENGINE=InnoDB;
INSERT INTO versao_schema (id, versao) VALUES (1, 4);
