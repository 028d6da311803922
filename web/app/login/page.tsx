export default function LoginPage() {
  return <main className="zarvo-shell" />;
}
