// Writes a STEP file of `count` separate solids: small tetrahedra laid out on a grid, each its
// own manifold solid in one shape representation, so an import yields one mesh per solid.
// Directions are shared between the solids to keep the file small (about 1.6 KB per solid).

/** @param {number} count @param {{ size?: number, pitch?: number }} [opts] @returns {string} */
export function stepSolids(count, { size = 4, pitch = 10 } = {}) {
  const lines = [];
  let next = 1;
  const add = (text) => {
    const id = next++;
    lines.push(`#${id}=${text};`);
    return `#${id}`;
  };
  const num = (v) => (Number.isInteger(v) ? `${v}.` : String(v));
  const point = (x, y, z) => add(`CARTESIAN_POINT('',(${num(x)},${num(y)},${num(z)}))`);
  const dir = (x, y, z) => add(`DIRECTION('',(${num(x)},${num(y)},${num(z)}))`);

  const app = add("APPLICATION_CONTEXT('automotive design')");
  add(`APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000,${app})`);
  const productContext = add(`PRODUCT_CONTEXT('',${app},'mechanical')`);
  const product = add(`PRODUCT('solids','solids','',(${productContext}))`);
  const formation = add(`PRODUCT_DEFINITION_FORMATION('','',${product})`);
  const definitionContext = add(`PRODUCT_DEFINITION_CONTEXT('part definition',${app},'design')`);
  const definition = add(`PRODUCT_DEFINITION('design','',${formation},${definitionContext})`);
  const shape = add(`PRODUCT_DEFINITION_SHAPE('','',${definition})`);
  const length = add('(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.))');
  const angle = add('(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.))');
  const solidAngle = add('(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT())');
  const uncertainty = add(`UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),${length},'distance_accuracy_value','')`);
  const context = add(
    `(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((${uncertainty}))` +
      `GLOBAL_UNIT_ASSIGNED_CONTEXT((${length},${angle},${solidAngle}))REPRESENTATION_CONTEXT('',''))`,
  );
  const origin = point(0, 0, 0);
  const z = dir(0, 0, 1);
  const x = dir(1, 0, 0);
  const placement = add(`AXIS2_PLACEMENT_3D('',${origin},${z},${x})`);

  // Shared directions: the three axes, the three slanted edges and the four face normals.
  const r2 = Math.SQRT1_2;
  const r3 = 1 / Math.sqrt(3);
  const vec = (d) => add(`VECTOR('',${d},1.)`);
  const y = dir(0, 1, 0);
  const edgeDirs = { AB: x, AC: y, AD: z, BC: dir(-r2, r2, 0), BD: dir(-r2, 0, r2), CD: dir(0, -r2, r2) };
  const edgeVecs = Object.fromEntries(Object.entries(edgeDirs).map(([k, d]) => [k, vec(d)]));
  const normals = { ACB: dir(0, 0, -1), ABD: dir(0, -1, 0), ADC: dir(-1, 0, 0), BCD: dir(r3, r3, r3) };
  const refs = { ACB: x, ABD: x, ADC: z, BCD: edgeDirs.BC };

  const solids = [];
  const side = Math.ceil(Math.cbrt(count));
  for (let n = 0; n < count; n++) {
    const ox = (n % side) * pitch;
    const oy = (Math.floor(n / side) % side) * pitch;
    const oz = Math.floor(n / (side * side)) * pitch;
    const p = {
      A: point(ox, oy, oz),
      B: point(ox + size, oy, oz),
      C: point(ox, oy + size, oz),
      D: point(ox, oy, oz + size),
    };
    const v = Object.fromEntries(Object.entries(p).map(([k, pt]) => [k, add(`VERTEX_POINT('',${pt})`)]));
    const edges = {};
    for (const key of Object.keys(edgeDirs)) {
      const line = add(`LINE('',${p[key[0]]},${edgeVecs[key]})`);
      edges[key] = add(`EDGE_CURVE('',${v[key[0]]},${v[key[1]]},${line},.T.)`);
    }
    // Loops run counter-clockwise seen from outside; an edge walked against its direction is .F.
    const faces = Object.keys(normals).map((loop) => {
      const steps = [0, 1, 2].map((i) => {
        const a = loop[i];
        const b = loop[(i + 1) % 3];
        const forward = edges[a + b] !== undefined;
        return add(`ORIENTED_EDGE('',*,*,${forward ? edges[a + b] : edges[b + a]},${forward ? '.T.' : '.F.'})`);
      });
      const edgeLoop = add(`EDGE_LOOP('',(${steps.join(',')}))`);
      const bound = add(`FACE_OUTER_BOUND('',${edgeLoop},.T.)`);
      const axis = add(`AXIS2_PLACEMENT_3D('',${p[loop[0]]},${normals[loop]},${refs[loop]})`);
      const plane = add(`PLANE('',${axis})`);
      return add(`ADVANCED_FACE('',(${bound}),${plane},.T.)`);
    });
    const shell = add(`CLOSED_SHELL('',(${faces.join(',')}))`);
    solids.push(add(`MANIFOLD_SOLID_BREP('solid ${n + 1}',${shell})`));
  }
  const representation = add(`ADVANCED_BREP_SHAPE_REPRESENTATION('',(${[placement, ...solids].join(',')}),${context})`);
  add(`SHAPE_DEFINITION_REPRESENTATION(${shape},${representation})`);

  return [
    'ISO-10303-21;',
    'HEADER;',
    "FILE_DESCRIPTION(('separate solids'),'2;1');",
    `FILE_NAME('solids-${count}.step','',(''),(''),'','','');`,
    "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));",
    'ENDSEC;',
    'DATA;',
    ...lines,
    'ENDSEC;',
    'END-ISO-10303-21;',
    '',
  ].join('\n');
}
