import { createContext, Suspense, useContext, type ComponentType, type LazyExoticComponent } from 'react';
import { Navigate, useLocation } from 'react-router';
import { LoadingView } from '../components/LoadingView';
import { uiModules } from '../../modules/index';
import { GUIDED_SETTINGS_STEPS, hasStructureRights, isSettingsGuideUser, layoutCapabilities } from '../scope/scope';
import { useMembership } from '../scope/useScope';

const GuidedStep = createContext<number | null>(null);

/** The step of the guided set-up a settings page opened instead of itself, or null. */
export function useGuidedStep(): number | null {
  return useContext(GuidedStep);
}

const onboarding = uiModules.flatMap((m) => m.routes).find((r) => r.path === '/onboarding')?.element;

/** A module's screen in the work area; settings steps open the guided set-up for settings-guide users. */
export function RoutedScreen({ screen: Screen }: { screen: LazyExoticComponent<ComponentType> }) {
  const { pathname } = useLocation();
  const membership = useMembership();
  const step = GUIDED_SETTINGS_STEPS[pathname];
  const guided = step !== undefined && onboarding && isSettingsGuideUser(membership, layoutCapabilities(membership));
  const Guide = onboarding;
  return (
    <Suspense fallback={<LoadingView />}>
      {guided && Guide ? (
        <GuidedStep.Provider value={step}>
          <Guide />
        </GuidedStep.Provider>
      ) : (
        <Screen />
      )}
    </Suspense>
  );
}

/** "/settings": the organisation's card, or for a settings-guide user the plant page it may set up. */
export function SettingsIndex() {
  const membership = useMembership();
  const guide = isSettingsGuideUser(membership, layoutCapabilities(membership));
  const to = !guide ? '/settings/plant' : hasStructureRights(membership) ? '/settings/sites' : '/settings/people';
  return <Navigate to={to} replace />;
}
