// Turns checked bytes into three.js objects. Each loader is its own on-demand chunk; every
// file is checked before its loader sees it.
import type { BufferGeometry, Material, Object3D } from 'three';
import { PreviewError } from './errors';
import { checkGlb } from './checks/glb';
import { checkObj } from './checks/obj';
import { checkStl } from './checks/stl';
import type { CadResult } from './checks/cadResult';

export const MODEL_COLOR = 0xc5a24b;

type Three = typeof import('three');

export function loadThree(): Promise<Three> {
  return import('three');
}

function ensure(code: string): void {
  if (code !== 'ok') throw new PreviewError(code);
}

export async function stlObject(THREE: Three, bytes: ArrayBuffer): Promise<Object3D> {
  ensure(checkStl(new Uint8Array(bytes)));
  const { STLLoader } = await import('three/examples/jsm/loaders/STLLoader.js');
  let geometry: BufferGeometry;
  try {
    geometry = new STLLoader().parse(bytes);
  } catch {
    throw new PreviewError('MODEL_INVALID');
  }
  geometry.deleteAttribute('normal');
  geometry.computeVertexNormals();
  const material = new THREE.MeshStandardMaterial({ color: MODEL_COLOR, roughness: 0.5 });
  return new THREE.Mesh(geometry, material);
}

export async function objObject(bytes: ArrayBuffer): Promise<Object3D> {
  ensure(checkObj(new Uint8Array(bytes)));
  const { OBJLoader } = await import('three/examples/jsm/loaders/OBJLoader.js');
  try {
    return new OBJLoader().parse(new TextDecoder().decode(bytes));
  } catch {
    throw new PreviewError('MODEL_INVALID');
  }
}

export async function glbObject(THREE: Three, bytes: ArrayBuffer): Promise<Object3D> {
  ensure(checkGlb(new Uint8Array(bytes)));
  const { GLTFLoader } = await import('three/examples/jsm/loaders/GLTFLoader.js');
  // Only addresses the loader made itself from the file's own bytes may be resolved.
  let external = false;
  const manager = new THREE.LoadingManager();
  manager.setURLModifier((url) => {
    if (url.startsWith('blob:')) return url;
    external = true;
    return 'blob:refused';
  });
  let scene: Object3D;
  try {
    const gltf = await new GLTFLoader(manager).parseAsync(bytes, '');
    scene = gltf.scene;
  } catch {
    throw new PreviewError(external ? 'EXTERNAL_RESOURCES_DISABLED' : 'MODEL_INVALID');
  }
  if (external) {
    disposeObject(scene);
    throw new PreviewError('EXTERNAL_RESOURCES_DISABLED');
  }
  if (!scene) throw new PreviewError('MODEL_EMPTY');
  return scene;
}

/** One geometry per mesh with the shared model material, grouped as the node tree is. */
export function cadObject(THREE: Three, result: CadResult): Object3D {
  const material = new THREE.MeshStandardMaterial({ color: MODEL_COLOR, roughness: 0.5, metalness: 0.15 });
  const geometries = result.meshes.map((m) => {
    const g = new THREE.BufferGeometry();
    g.setAttribute('position', new THREE.BufferAttribute(m.position, 3));
    g.setIndex(new THREE.BufferAttribute(m.index, 1));
    if (m.normal) g.setAttribute('normal', new THREE.BufferAttribute(m.normal, 3));
    else g.computeVertexNormals();
    return g;
  });
  const group = (node: CadResult['root']): Object3D => {
    const out = new THREE.Group();
    out.name = node.name;
    for (const i of node.meshes) out.add(new THREE.Mesh(geometries[i], material));
    for (const child of node.children) out.add(group(child));
    return out;
  };
  return group(result.root);
}

/** Frees every geometry, material and texture under the object. */
export function disposeObject(object: Object3D | null | undefined): void {
  if (!object) return;
  const geometries = new Set<BufferGeometry>();
  const materials = new Set<Material>();
  object.traverse((o) => {
    const any = o as Object3D & { geometry?: BufferGeometry; material?: Material | Material[] };
    if (any.geometry) geometries.add(any.geometry);
    if (any.material) for (const m of Array.isArray(any.material) ? any.material : [any.material]) materials.add(m);
  });
  for (const g of geometries) g.dispose();
  for (const m of materials) {
    for (const value of Object.values(m)) {
      if (value && typeof value === 'object' && (value as { isTexture?: boolean }).isTexture) (value as { dispose(): void }).dispose();
    }
    m.dispose();
  }
}
