#include "archive/examples.h"

namespace vantora {

namespace {

// What all five share: the serum values, a blank comment, lumbar puncture, no CEA, no
// intrathecal fractions, no typed FLC-kappa or IgG quotient.
constexpr Tbeispiel_record Example(std::string_view name, int age, double alb_c, double alb_q,
                                   double iga_c, double iga_q, double igg_c, double igm_c,
                                   double igm_q, double flck_s, double flck_c, double cells,
                                   double lactate, double mq, double rq, double zq, double hq,
                                   int bor_igg, int bor_igm, int tp) {
  Tbeispiel_record e;
  e.W_Name = name;
  e.W_Comment = " ";
  e.W_Alter = age;
  e.W_Punktion = 0;
  e.W_Alb_S = 45;
  e.W_Alb_C = alb_c;
  e.W_Alb_Q = alb_q;
  e.W_IgA_S = 2.5;
  e.W_IgA_C = iga_c;
  e.W_IgA_Q = iga_q;
  e.W_IgG_S = 12;
  e.W_IgG_C = igg_c;
  e.W_IgG_Q = 0;
  e.W_IgM_S = 1.4;
  e.W_IgM_C = igm_c;
  e.W_IgM_Q = igm_q;
  e.W_FLCK_S = flck_s;
  e.W_FLCK_C = flck_c;
  e.W_FLCK_Q = 0;
  e.CCl = cells;
  e.Lactate = lactate;
  e.MQ = mq;
  e.RQ = rq;
  e.ZQ = zq;
  e.HQ = hq;
  e.Bor_IgG = bor_igg;
  e.Bor_IgM = bor_igm;
  e.TP = tp;
  return e;
}

}  // namespace

// clang-format off
const std::array<Tbeispiel_record, 5> kExampleCases = {
    //      name                               age  Alb_C  Alb_Q IgA_C IgA_Q IgG_C IgM_C IgM_Q FLCK_S FLCK_C cells lact  MQ    RQ    ZQ   HQ  BorG BorM  TP
    Example("Normal CSF Report",                60, 220,   0,    3.1,  2.1,  25,   0.5,  0,    11,    0.1,   3,    1.5,  1.9,  2.0,  1.8, 1.9, 0,   0,   380),
    Example("Blood CSF Barrier Dysfunction",    60, 660,   0,    4.0,  0,    90,   0.9,  2.5,  20,    0.38,  4,    1.8,  7.1,  7.2,  7.0, 7.1, 0,   0,   850),
    Example("Bacterial Meningitis",             60, 660,   7.6,  12.0, 0,    90,   2.5,  0,    10.5,  0.2,   1500, 4.8,  7.3,  7.0,  7.0, 6.9, 0,   0,   900),
    Example("Inflammatory process (IgA,IgM)",   40, 300,   0,    13.0, 0,    45,   7.0,  0,    8,     0.24,  15,   2.5,  4.1,  4.1,  4.1, 4.1, 8,   25,  400),
    Example("Inflammatory process (MRZ)",       50, 220,   0,    3.1,  0,    78,   0.5,  0,    20,    12.1,  5,    1.8,  12.8, 17.2, 9.1, 2.0, 0,   0,   300),
};
// clang-format on

}  // namespace vantora
