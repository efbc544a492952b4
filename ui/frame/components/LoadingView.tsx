export function LoadingView() {
  return (
    <div className="loading-view" role="status" aria-live="polite">
      <strong>Подготавливаем рабочее пространство</strong>
      <span className="muted">Загружаем выбранный раздел</span>
    </div>
  );
}
