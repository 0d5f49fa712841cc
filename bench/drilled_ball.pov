// The drilled ball of drilled-ball for POV-Ray, for side-by-side timing (process_bench
// BM_PovrayDrilledBallToPng): the same camera (90 degrees across the shorter side of 640x480),
// the same solids with the same transformations (each matrix is the Rotate named beside it, in
// the row-vector form both programs use; POV-Ray applies the transforms in the order written,
// the reverse of the RenderMan calls), and constant colours.
camera {
  perspective
  location <0, 0, 0>
  direction <0, 0, 1>
  up <0, 2, 0>
  right <8/3, 0, 0>
}
background { rgb 0 }
#declare Flat = finish { ambient 1 diffuse 0 specular 0 };
difference {
  sphere { <0, 0, 0>, 0.3 pigment { rgb <0.2, 0.5, 0.9> } finish { Flat } }
  union {
  union {
    cylinder { <0, 0, -0.3>, <0, 0, -0.15>, 0.03 }
    cone { <0, 0, 0>, 0.045, <0, 0, 0.075>, 0 translate <0, 0, -0.315> }
    transform { matrix <1.000000000, 0.000000000, 0.000000000, 0.000000000, -0.984807753, 0.173648178, 0.000000000, -0.173648178, -0.984807753, 0, 0, 0> }  // Rotate 170 1 0 0
  }
  union {
    cylinder { <0, 0, -0.3>, <0, 0, -0.15>, 0.03 }
    cone { <0, 0, 0>, 0.045, <0, 0, 0.075>, 0 translate <0, 0, -0.315> }
    transform { matrix <0.933012702, -0.066987298, -0.353553391, -0.066987298, 0.933012702, -0.353553391, 0.353553391, 0.353553391, 0.866025404, 0, 0, 0> }  // Rotate 30 -1 1 0
    transform { matrix <1.000000000, 0.000000000, 0.000000000, 0.000000000, -0.984807753, 0.173648178, 0.000000000, -0.173648178, -0.984807753, 0, 0, 0> }  // Rotate 170 1 0 0
  }
  union {
    cylinder { <0, 0, -0.3>, <0, 0, -0.15>, 0.03 }
    cone { <0, 0, 0>, 0.045, <0, 0, 0.075>, 0 translate <0, 0, -0.315> }
    transform { matrix <1.000000000, 0.000000000, 0.000000000, 0.000000000, 0.866025404, 0.500000000, 0.000000000, -0.500000000, 0.866025404, 0, 0, 0> }  // Rotate 30 1 0 0
    transform { matrix <0.933012702, -0.066987298, -0.353553391, -0.066987298, 0.933012702, -0.353553391, 0.353553391, 0.353553391, 0.866025404, 0, 0, 0> }  // Rotate 30 -1 1 0
    transform { matrix <1.000000000, 0.000000000, 0.000000000, 0.000000000, -0.984807753, 0.173648178, 0.000000000, -0.173648178, -0.984807753, 0, 0, 0> }  // Rotate 170 1 0 0
  }
    pigment { rgb <1, 1, 0.9> } finish { Flat }
  }
  transform { matrix <1.000000000, 0.000000000, -0.000000000, -0.000000000, -0.866025404, -0.500000000, 0.000000000, 0.500000000, -0.866025404, 0, 0, 0> }  // Rotate 150 -1 0 0
  translate <0, 0, 1>
}
