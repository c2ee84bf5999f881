<!DOCTYPE html>
<html lang="en">
<head>
<title>Filter rules - %%product%%</title>
%%include%%head.inc%%
%%include%%lists.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="wide">
<h1>Filter rules</h1>
%%include%%notice.inc%%
%%ifdef%%error%%<p class="alert" role="alert">%%error%%</p>%%endif%%
<p class="hint">New mail is checked against these rules in order, when it arrives in the inbox. The empty rows at the end are for new rules; to remove a rule, set its field to (No Rule). Move and Copy need a folder, Forward an address.</p>
%%ifdef%%rule_log%%<pre class="info">%%rule_log%%</pre>%%endif%%
<form method="post" action="%%action%%" id="rules">
<input type="hidden" name="utoken" value="%%utoken%%">
<table class="messages rules">
<thead><tr><th scope="col">When</th><th scope="col">contains</th><th scope="col">Match case</th><th scope="col">then</th><th scope="col">Folder</th><th scope="col">Forward to</th></tr></thead>
<tbody>
%%begin_rules%%
<tr><td><select name="rule_field%%n%%" aria-label="Field of rule %%n%%">%%r_headers%%</option></select></td><td><input type="text" name="rule_text%%n%%" value="%%r_contains%%" aria-label="Text of rule %%n%%"></td><td><input type="checkbox" name="rule_case%%n%%" aria-label="Rule %%n%% matches case" %%r_iscase%%></td><td><select name="rule_action%%n%%" aria-label="Action of rule %%n%%">%%r_actions%%</option></select></td><td><select name="rule_folder%%n%%" aria-label="Folder of rule %%n%%">%%r_folders%%</option></select></td><td><input type="text" name="rule_fwd%%n%%" value="%%r_addr%%" aria-label="Forward address of rule %%n%%"></td></tr>
%%end_rules%%
</tbody>
</table>
<div class="buttons">
<button type="submit" name="saverules" value="1">Save the rules</button>
<a class="button secondary" href="%%action%%?cmd=config&amp;utoken=%%utoken%%">Back to Settings</a>
</div>
</form>
%%include%%foot.inc%%
</main>
</body>
</html>
