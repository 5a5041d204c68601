/* Clients of the comparison and message forms in C11, C99 and C++, through the shipped library:
 * a table of operand types that each fail once, operands that count their evaluations, and
 * every operator over a matrix of operand types and values held against the language's own. */
#ifndef QD_TESTS_E2E_VALUE_CLIENTS_H
#define QD_TESTS_E2E_VALUE_CLIENTS_H

#ifdef __cplusplus
extern "C" {
#endif

/* One failed assertion of a table: its line and the text it is to be reported with. */
typedef struct QdValueCase {
    int line;
    char text[4096];
} QdValueCase;

enum { kQdValueCasesMax = 48 };

/* Each reports every case of its table once, in order, and returns their count (at most
 * kQdValueCasesMax). */
int QdValueCasesC11(QdValueCase* cases);
int QdValueCasesC99(QdValueCase* cases);
int QdValueCasesCxx(QdValueCase* cases);
const char* QdValueFileC11(void);
const char* QdValueFileC99(void);
const char* QdValueFileCxx(void);

/* Each runs every form once holding and once failing, with operands and message arguments that
 * count their evaluations, and returns the count; *expected is what it is when every operand is
 * evaluated once and a message's arguments only when its condition fails, *failing the number
 * of the forms that fail. */
int QdValueEvaluationsC11(int* expected, int* failing);
int QdValueEvaluationsC99(int* expected, int* failing);
int QdValueEvaluationsCxx(int* expected, int* failing);

/* Each compares every pair of its matrix of types and values with every form and returns how
 * many reported where the language's operator holds or did not where it fails, the first of
 * them described in why (size bytes); *compared is the number of comparisons made. */
int QdValueSemanticsC11(char* why, int size, int* compared);
int QdValueSemanticsC99(char* why, int size, int* compared);
int QdValueSemanticsCxx(char* why, int size, int* compared);

#ifdef __cplusplus
}
#endif

#endif
