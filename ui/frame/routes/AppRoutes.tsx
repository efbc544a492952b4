import { Navigate, Route, Routes } from 'react-router';
import { HomePlaceholder } from '../layout/HomePlaceholder';
import { MainLayout } from '../layout/MainLayout';
import { ForcedPasswordChange } from '../session/ForcedPasswordChange';
import { LoginScreen } from '../session/LoginScreen';
import { SecurityPage } from '../session/SecurityPage';
import { useAuth } from '../session/SessionProvider';

export function AppRoutes() {
  const auth = useAuth();
  if (auth.passwordChangeRequired) {
    return (
      <Routes>
        <Route path="/change-password" element={<ForcedPasswordChange />} />
        <Route path="*" element={<Navigate to="/change-password" replace />} />
      </Routes>
    );
  }
  return (
    <Routes>
      <Route path="/login" element={<LoginScreen />} />
      <Route path="/security" element={<SecurityPage />} />
      <Route element={<MainLayout />}>
        <Route path="*" element={<HomePlaceholder />} />
      </Route>
    </Routes>
  );
}
