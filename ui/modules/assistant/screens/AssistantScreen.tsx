import { ModuleFrame } from '../../../frame/layout/ModuleFrame';

export default function AssistantScreen() {
  return (
    <ModuleFrame title="Аналитический помощник">
      <div className="card">
        <p>Модуль находится на доработке. Функции станут доступны в ближайшем обновлении.</p>
      </div>
    </ModuleFrame>
  );
}
