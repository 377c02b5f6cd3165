// The SCPI parsing routines the handlers apply to the parser context: header numbers and
// character parameters, with the lexer and error recording behind them. They are the same
// routines the Automation library matches and lexes with, so both sides agree on every command.
#pragma once

#include <dud/automation/scpi_context.h>
#include <dud/automation/scpi_rules.h>

namespace dud::core {

using automation::_scpi_t;
using automation::LexerState;
using automation::ParserToken;
using automation::TokenKind;

using automation::lexProgramData;
using automation::readCharacterParameter;
using automation::readHeaderNumbers;
using automation::readParameter;
using automation::recordParserError;

} // namespace dud::core
