// Model file scanner and grammar: the interface between them and the loader.
//
// The scanner (lexer.l) splits model text into tokens for the grammar
// (parser.y); both carry the prefix Varlo_. The loader sets the reading
// context (the three records being filled) and the input stream, then runs
// `Varlo_parse`. Every error the two report goes through `error` and counts
// in the context Problem's `num_errors`; reading goes on after it.
#ifndef VARLO_INPUT_LEXER_H
#define VARLO_INPUT_LEXER_H

#include <cstdio>

struct Problem;
struct Analysis;
struct Environment;

// The records a parse fills.
struct ReadingContext {
  Problem *problem = nullptr;
  Analysis *analysis = nullptr;
  Environment *environment = nullptr;
};

// The context of the parse in progress (set by the loader before a parse).
extern ReadingContext ctl;

// Prepare scanning of `stream`: discard what is left of any previous input,
// clear the Problem's `input` and remember its `filename` as the name an
// empty line-marker name restores.
void VarloInitLexer(FILE *stream);
// Start (flag non-zero) or stop (0) copying the text of scanned tokens. On
// stop, the look-ahead token is cut off, white space is normalised to single
// spaces and the canonical text is returned (valid until the next call).
char *copy_input(int flag);
// Stop copying and drop the copied text without reporting anything (a value
// abandoned after a syntax error).
void VarloDiscardCopy();

// Number of reads the scanner has made of its stream since VarloInitLexer.
// A read asks for as much as the scanner's buffer has room for, and the
// buffer doubles when one token fills it, so a token of n characters takes
// about log2(n) reads; tests watch this count.
unsigned long VarloInputReads();

// Scanner and parser entry points.
int Varlo_lex();
int Varlo_parse();
// Report a grammar error ("syntax error", "memory exhausted").
void Varlo_error(const char *message);

#endif
