// The 3D view: lights, camera framing the model, orbit controls, a frame loop while shown,
// and disposal of everything when it goes.
import type { Object3D } from 'three';
import { PreviewError } from './errors';
import { disposeObject, loadThree } from './meshes';
import { SCENE_MAX_POSITIONS } from './limits';

export interface SceneView {
  /** Bounding-box size of the model (x, y, z). */
  size: [number, number, number];
  resetView(): void;
  dispose(): void;
}

/** Counts vertex positions and refuses more than the scene limit. */
export function countPositions(object: Object3D): number {
  let total = 0;
  object.traverse((o) => {
    const geometry = (o as Object3D & { geometry?: { getAttribute(n: string): { count: number } | undefined } }).geometry;
    total += geometry?.getAttribute('position')?.count ?? 0;
  });
  return total;
}

export async function showScene(container: HTMLElement, model: Object3D): Promise<SceneView> {
  const THREE = await loadThree();
  const { OrbitControls } = await import('three/examples/jsm/controls/OrbitControls.js');
  let renderer: import('three').WebGLRenderer | null = null;
  try {
    if (countPositions(model) > SCENE_MAX_POSITIONS) throw new PreviewError('PREVIEW_LIMIT');
    const pivot = new THREE.Group();
    pivot.add(model);
    pivot.updateMatrixWorld(true);
    const box = new THREE.Box3().setFromObject(pivot);
    const sizeVec = box.getSize(new THREE.Vector3());
    const d = sizeVec.length();
    if (box.isEmpty() || ![box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z].every(Number.isFinite) || !Number.isFinite(d)) {
      throw new PreviewError('MODEL_EMPTY');
    }
    model.position.sub(box.getCenter(new THREE.Vector3()));

    const scene = new THREE.Scene();
    const surface = getComputedStyle(container).getPropertyValue('--surface').trim();
    scene.background = new THREE.Color(surface || '#171717');
    scene.add(new THREE.AmbientLight(0xffffff, 0.8));
    const sun = new THREE.DirectionalLight(0xffe08a, 1.0);
    sun.position.set(40, 80, 40);
    scene.add(sun);
    scene.add(pivot);

    const width = Math.max(container.clientWidth, 1);
    const height = Math.max(container.clientHeight, 1);
    const camera = new THREE.PerspectiveCamera(45, width / height, Math.max(d / 10000, 0.000001), 20 * d);
    renderer = new THREE.WebGLRenderer({ antialias: true });
    renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
    renderer.setSize(width, height);
    container.replaceChildren(renderer.domElement);
    const controls = new OrbitControls(camera, renderer.domElement);
    controls.enableDamping = true;

    const resetView = () => {
      camera.position.set(0.7 * d, 0.5 * d, 0.9 * d);
      camera.near = Math.max(d / 10000, 0.000001);
      camera.far = 20 * d;
      camera.lookAt(0, 0, 0);
      camera.updateProjectionMatrix();
      controls.target.set(0, 0, 0);
      controls.update();
    };
    resetView();

    const shown = renderer;
    const observer = new ResizeObserver(() => {
      const w = Math.max(container.clientWidth, 1);
      const h = Math.max(container.clientHeight, 1);
      camera.aspect = w / h;
      camera.updateProjectionMatrix();
      shown.setSize(w, h);
    });
    observer.observe(container);
    shown.setAnimationLoop(() => {
      controls.update();
      shown.render(scene, camera);
    });

    let disposed = false;
    return {
      size: [sizeVec.x, sizeVec.y, sizeVec.z],
      resetView,
      dispose() {
        if (disposed) return;
        disposed = true;
        shown.setAnimationLoop(null);
        observer.disconnect();
        controls.dispose();
        disposeObject(pivot);
        shown.dispose();
        shown.forceContextLoss();
        container.replaceChildren();
      },
    };
  } catch (err) {
    disposeObject(model);
    if (renderer) {
      renderer.dispose();
      container.replaceChildren();
    }
    if (err instanceof PreviewError) throw err;
    throw new PreviewError('PREVIEW_UNAVAILABLE');
  }
}
